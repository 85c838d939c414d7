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
#     CHECKSEC  checksec --output=json, for pie, relro, now and noexecstack of an ELF program
#     OBJDUMP   objdump -p, GNU's or LLVM's, for its headers: the PE flags, and what a static PIE
#               would load
#     READOBJ   llvm-readobj --coff-debug-directory, for cet-compat
#   OBJECTS   object files and static libraries built with the project's compile options, read by
#     OBJDUMP   objdump -t, for stack-protector
#     READELF   readelf -n, for cet and bti-pac
# Instead of running a reader, a recording of its output can be given: CHECKSEC_JSON, HEADERS,
# DEBUG_DIRECTORY, SYMBOLS or NOTES.
cmake_minimum_required(VERSION 3.21)

set(subject "${PROGRAM}")
foreach(recording CHECKSEC_JSON HEADERS DEBUG_DIRECTORY SYMBOLS NOTES)
    if(DEFINED ${recording})
        string(APPEND subject " ${${recording}}")
    endif()
endforeach()

# Sets <variable> to the recording <variable> if there is one, else to the reader's output.
function(read variable)
    if(DEFINED ${variable})
        file(READ "${${variable}}" output)
    else()
        execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            list(JOIN ARGN " " shown)
            message(FATAL_ERROR "${shown} failed: ${status}")
        endif()
    endif()
    set(${variable} "${output}" PARENT_SCOPE)
endfunction()

# Sets <result> to whether EXPECT names any of the properties.
function(wants result)
    set(any FALSE)
    foreach(property IN LISTS ARGN)
        if(property IN_LIST EXPECT)
            set(any TRUE)
        endif()
    endforeach()
    set(${result} ${any} PARENT_SCOPE)
endfunction()

wants(wanted_headers static-pie dynamic-base high-entropy-va nx-compat guard-cf)
if(wanted_headers)
    read(HEADERS "${OBJDUMP}" -p "${PROGRAM}")
endif()
wants(wanted_checksec pie static-pie relro now noexecstack)
if(wanted_checksec)
    read(CHECKSEC_JSON "${CHECKSEC}" "--file=${PROGRAM}" --output=json)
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

# checksec's reading of the program, one object named by the file: "yes" or "no" for pie and nx,
# "no", "partial" or "full" for relro (full with immediate binding).
foreach(field pie nx relro)
    set(${field} "")
    if(CHECKSEC_JSON)
        string(JSON file MEMBER "${CHECKSEC_JSON}" 0)
        string(JSON ${field} GET "${CHECKSEC_JSON}" "${file}" ${field})
    endif()
endforeach()

# Whether every object that readelf -n lists carries the note. Given several files, or an
# archive, readelf starts each object with "File: "; given one object file, it names none.
function(every_object_has note result)
    if(NOT NOTES MATCHES "(^|\n)File: ")
        string(FIND "${NOTES}" "${note}" at)
        math(EXPR ok "${at} + 1")
        set(${result} ${ok} PARENT_SCOPE)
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
    set(${result} ${ok} PARENT_SCOPE)
endfunction()

set(failures "")
foreach(property IN LISTS EXPECT)
    if(property STREQUAL "pie")
        string(COMPARE EQUAL "${pie}" yes ok)
    elseif(property STREQUAL "static-pie")
        # A PIE, and one that names no loader and no library to load.
        string(COMPARE EQUAL "${pie}" yes ok)
        if(HEADERS MATCHES "INTERP[ \t]+off|NEEDED")
            set(ok 0)
        endif()
    elseif(property STREQUAL "relro")
        string(REGEX MATCH "^(partial|full)$" ok "${relro}")
    elseif(property STREQUAL "now")
        string(COMPARE EQUAL "${relro}" full ok)
    elseif(property STREQUAL "noexecstack")
        string(COMPARE EQUAL "${nx}" yes ok)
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
