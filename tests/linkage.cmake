# Checks that the program loads no shared library beyond those allowed, from what objdump -p
# lists: NEEDED entries of an ELF file, DLL imports of a Windows executable. Definitions:
#   OBJDUMP   the objdump for the program's platform
#   PROGRAM   the program to check
#   ALLOWED   regular expression for the libraries it may load; empty allows none

execute_process(
    COMMAND "${OBJDUMP}" -p "${PROGRAM}"
    OUTPUT_VARIABLE dump
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${status}")
endif()

# A format that objdump cannot read lists no libraries, which must not pass for a static program.
if(NOT dump MATCHES "file format (elf|pei-)")
    message(FATAL_ERROR "objdump -p does not read ${PROGRAM} as an ELF or PE file")
endif()

string(REGEX MATCHALL "(NEEDED|DLL Name:)[ \t]+[^ \t\r\n]+" entries "${dump}")
set(unexpected "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^(NEEDED|DLL Name:)[ \t]+" "" library "${entry}")
    if(ALLOWED STREQUAL "" OR NOT library MATCHES "${ALLOWED}")
        list(APPEND unexpected "${library}")
    endif()
endforeach()
if(unexpected)
    message(FATAL_ERROR "${PROGRAM} needs shared libraries beyond '${ALLOWED}': ${unexpected}")
endif()
message(STATUS "${PROGRAM} loads: ${entries}")
