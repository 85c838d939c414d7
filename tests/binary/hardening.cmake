# Checks that the program, and the objects built with the project's compile options, show the
# hardening that the build chose. Run with cmake -P and these definitions:
#   EXPECT    the properties to check, a list of:
#     ELF:      pie, static-pie (a PIE that loads nothing), relro, now (immediate binding),
#               noexecstack
#     PE:       dynamic-base, high-entropy-va, nx-compat, guard-cf (Control Flow Guard),
#               cet-compat (CET shadow stack compatibility, in the debug directory)
#     objects:  stack-protector, cet (the x86 IBT and SHSTK property note), bti-pac (the
#               AArch64 BTI and PAC property note); a note must be on every object, or the
#               linker leaves it out of the program
#   PROGRAM   the program, read by:
#     OBJDUMP   objdump -p, GNU's or LLVM's, for its headers
#     READOBJ   llvm-readobj --coff-debug-directory, for cet-compat
#   OBJECTS   object files and static libraries built with the project's compile options, read by
#     OBJDUMP   objdump -t, for stack-protector
#     READELF   readelf -n, for cet and bti-pac
# Instead of running a reader, a recording of its output can be given: HEADERS, DEBUG_DIRECTORY,
# SYMBOLS or NOTES.
cmake_minimum_required(VERSION 3.21)

set(subject "${PROGRAM}")
foreach(recording HEADERS DEBUG_DIRECTORY SYMBOLS NOTES)
    if(DEFINED ${recording})
        string(APPEND subject " ${${recording}}")
    endif()
endforeach()

# Sets <variable> to the recording <variable> if there is one, else to the reader's output.
function(read variable)
    if(DEFINED ${variable})
        file(READ "${${variable}}" output)
    else()
        execute_process(
            COMMAND ${ARGN}
            OUTPUT_VARIABLE output
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            list(JOIN ARGN " " shown)
            message(FATAL_ERROR "${shown} failed: ${status}")
        endif()
    endif()
    set(${variable}
        "${output}"
        PARENT_SCOPE)
endfunction()

set(header_properties
    pie
    static-pie
    relro
    now
    noexecstack
    dynamic-base
    high-entropy-va
    nx-compat
    guard-cf)
set(wanted_headers FALSE)
foreach(property IN LISTS header_properties)
    if(property IN_LIST EXPECT)
        set(wanted_headers TRUE)
    endif()
endforeach()
if(wanted_headers)
    read(HEADERS "${OBJDUMP}" -p "${PROGRAM}")
endif()
if(cet-compat IN_LIST EXPECT)
    read(DEBUG_DIRECTORY "${READOBJ}" --coff-debug-directory "${PROGRAM}")
endif()
if(stack-protector IN_LIST EXPECT)
    read(SYMBOLS "${OBJDUMP}" -t ${OBJECTS})
endif()
if(cet IN_LIST EXPECT OR bti-pac IN_LIST EXPECT)
    read(NOTES "${READELF}" -n ${OBJECTS})
endif()

# The dynamic section's flag words: DF_BIND_NOW is 0x8 in FLAGS; DF_1_NOW 0x1, DF_1_PIE
# 0x8000000 in FLAGS_1.
set(flags 0)
set(flags_1 0)
if(HEADERS MATCHES "[ \t]FLAGS[ \t]+(0x[0-9a-fA-F]+)")
    set(flags ${CMAKE_MATCH_1})
endif()
if(HEADERS MATCHES "[ \t]FLAGS_1[ \t]+(0x[0-9a-fA-F]+)")
    set(flags_1 ${CMAKE_MATCH_1})
endif()
math(EXPR pie "${flags_1} & 0x8000000")
math(EXPR now "(${flags} & 0x8) | (${flags_1} & 0x1)")
set(stack "")
if(HEADERS MATCHES "STACK[ \t]+off[^\n]*\n[^\n]*flags ([rwx-]+)")
    set(stack ${CMAKE_MATCH_1})
endif()

# Whether every object that readelf -n lists carries the note. Given several files, or an
# archive, readelf starts each object with "File: "; given one object file, it names none.
function(every_object_has note result)
    if(NOT NOTES MATCHES "(^|\n)File: ")
        string(FIND "${NOTES}" "${note}" at)
        math(EXPR ok "${at} + 1")
        set(${result}
            ${ok}
            PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "\nFile: " "\n;File: " blocks "\n${NOTES}")
    list(FILTER blocks INCLUDE REGEX "^File: ")
    set(ok 1)
    foreach(block IN LISTS blocks)
        string(FIND "${block}" "${note}" at)
        if(at EQUAL -1)
            set(ok 0)
        endif()
    endforeach()
    set(${result}
        ${ok}
        PARENT_SCOPE)
endfunction()

set(failures "")
foreach(property IN LISTS EXPECT)
    if(property STREQUAL "pie")
        set(ok ${pie})
    elseif(property STREQUAL "static-pie")
        set(ok ${pie})
        if(HEADERS MATCHES "INTERP[ \t]+off|NEEDED")
            set(ok 0)
        endif()
    elseif(property STREQUAL "relro")
        string(REGEX MATCH "\n[ \t]*RELRO[ \t]+off" ok "${HEADERS}")
    elseif(property STREQUAL "now")
        set(ok ${now})
    elseif(property STREQUAL "noexecstack")
        string(REGEX MATCH "^rw-$" ok "${stack}")
    elseif(property MATCHES "^(dynamic-base|high-entropy-va|nx-compat|guard-cf)$")
        # Both objdumps list the DllCharacteristics flags by name, one a line.
        string(TOUPPER "${property}" name)
        string(REPLACE "-" "_" name "${name}")
        string(REGEX MATCH "\n[ \t]+${name}\r?\n" ok "${HEADERS}")
    elseif(property STREQUAL "cet-compat")
        string(FIND "${DEBUG_DIRECTORY}" "IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT" at)
        math(EXPR ok "${at} + 1")
    elseif(property STREQUAL "stack-protector")
        # Some function calls the check; the compiler decides which need it.
        string(FIND "${SYMBOLS}" "__stack_chk_fail" at)
        math(EXPR ok "${at} + 1")
    elseif(property STREQUAL "cet")
        every_object_has("x86 feature: IBT, SHSTK" ok)
    elseif(property STREQUAL "bti-pac")
        every_object_has("AArch64 feature: BTI, PAC" ok)
    else()
        message(FATAL_ERROR "unknown property ${property}")
    endif()
    if(NOT ok)
        list(APPEND failures ${property})
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${subject} lacks: ${failures}")
endif()
message(STATUS "${subject} has: ${EXPECT}")
