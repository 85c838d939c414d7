# Checks that the program loads no shared library beyond those of its runtime, from what objdump
# -p lists, GNU's or LLVM's: NEEDED entries of an ELF file, DLL imports of a Windows program.
# Definitions:
#   OBJDUMP   the objdump for the program's platform
#   PROGRAM   the program to check
#   DUMP      instead of both: a file that holds the output of objdump -p
#   RUNTIME   what the program may load:
#     static            nothing
#     static-libstdc++  the C library
#     msvcrt, ucrt      Windows' own KERNEL32.dll and ADVAPI32.dll (the stack protector's random
#                       canary), and the C runtime that MinGW-w64 targets: the old msvcrt.dll,
#                       or the Universal CRT of Windows 10 and later
#     msvc-static       any DLL but those of the Visual C++ runtime and the Universal CRT, which
#                       Visual Studio's static runtime links in
cmake_minimum_required(VERSION 3.21)

set(denied "")
if(RUNTIME STREQUAL "static")
    set(allowed "")
elseif(RUNTIME STREQUAL "static-libstdc++")
    set(allowed "^(libc|libm)\\.so|^ld-linux")
elseif(RUNTIME STREQUAL "msvcrt")
    set(allowed "^(kernel32|advapi32|msvcrt)\\.dll$")
elseif(RUNTIME STREQUAL "ucrt")
    set(allowed "^(kernel32|advapi32|ucrtbase)\\.dll$|^api-ms-win-crt-[a-z0-9-]+\\.dll$")
elseif(RUNTIME STREQUAL "msvc-static")
    set(allowed ".")
    set(denied "^(vcruntime|msvcp|ucrtbase)[a-z0-9_]*\\.dll$|^api-ms-win-crt-")
else()
    message(FATAL_ERROR "unknown RUNTIME '${RUNTIME}'")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/objdump-headers.cmake)
kapitaen_objdump_headers(dump)

# A format that objdump cannot read lists no libraries, which must not pass for a static program.
# GNU's objdump calls a Windows program pei-x86-64, LLVM's coff-x86-64.
if(NOT dump MATCHES "file format (elf|pei-|coff-)")
    message(FATAL_ERROR "objdump -p does not read ${PROGRAM} as an ELF or PE file")
endif()

string(REGEX MATCHALL "(NEEDED|DLL Name:)[ \t]+[^ \t\r\n]+" entries "${dump}")
set(unexpected "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^(NEEDED|DLL Name:)[ \t]+" "" library "${entry}")
    string(TOLOWER "${library}" library) # Windows does not tell KERNEL32.dll from kernel32.dll
    if(allowed STREQUAL "" OR NOT library MATCHES "${allowed}" OR (denied AND library MATCHES
                                                                              "${denied}"))
        list(APPEND unexpected "${library}")
    endif()
endforeach()
if(NOT entries AND RUNTIME MATCHES "crt$|^msvc")
    message(FATAL_ERROR "${PROGRAM}: objdump -p lists no DLL at all, so it was not read")
endif()
if(unexpected)
    message(FATAL_ERROR "${PROGRAM} needs shared libraries beyond its ${RUNTIME} runtime: "
                        "${unexpected}")
endif()
message(STATUS "${PROGRAM} loads: ${entries}")
