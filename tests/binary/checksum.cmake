# Checks that a Windows program carries its true checksum in its header, as objdump -p reads it,
# GNU's or LLVM's. Removing a signature writes the true checksum, so a program linked with 0
# there (what link.exe writes without /RELEASE) is not itself again once signed and unsigned.
# Definitions:
#   OBJDUMP, PROGRAM  the objdump for Windows programs, and the program to check
#   CHECKSUM          pe_checksum, which computes the checksum over the program, and LAUNCHER,
#                     the list that runs it
#   DUMP, COMPUTED    instead of those: a file that holds the output of objdump -p, and the
#                     checksum computed over the program that it was read from
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/objdump-headers.cmake)
kapitaen_objdump_headers(dump)
if(NOT DEFINED DUMP)
    execute_process(COMMAND ${LAUNCHER} "${CHECKSUM}" "${PROGRAM}" OUTPUT_VARIABLE COMPUTED
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${CHECKSUM} ${PROGRAM} failed: ${status}")
    endif()
endif()

string(STRIP "${COMPUTED}" computed)
if(NOT dump MATCHES "\nCheckSum[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "${PROGRAM}: objdump -p shows no CheckSum")
endif()
set(header "${CMAKE_MATCH_1}")
string(TOLOWER "${header}" header)
if(NOT computed MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "${PROGRAM}: '${computed}' is not a computed checksum")
endif()
if(NOT header STREQUAL computed)
    message(FATAL_ERROR "${PROGRAM}: the checksum in its header, ${header}, is not the file's, "
                        "${computed}")
endif()
