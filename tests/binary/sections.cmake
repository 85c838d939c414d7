# The program holds none of the domain's operations that it never calls: the linker dropped
# their sections (cmake/sections.cmake). Its symbols must show one that it calls, or the check
# proves nothing. Run with cmake -P and these definitions:
#   NM       the toolchain's nm
#   PROGRAM  the program as built, with its symbols
cmake_minimum_required(VERSION 3.21)
execute_process(COMMAND "${NM}" "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT symbols MATCHES "Kapitaen7setName")
    message(FATAL_ERROR "${NM} ${PROGRAM} gave no symbols to read (status ${status})")
endif()
if(symbols MATCHES "uebernimmKommando|gibKommandoAb")
    message(FATAL_ERROR "${PROGRAM} holds the captain's command operations, which it never "
                        "calls: its link kept the sections that nothing refers to")
endif()
