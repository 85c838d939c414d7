# Reads back what Windows shows of the program: its version information and its manifest, and,
# where objdump is at hand, the resource section that holds them. Definitions:
#   PROGRAM   the .exe to check
#   OBJDUMP   objdump for the program's platform; may be empty
#   VERSION   the project's version

set(failures "")
if(OBJDUMP)
    execute_process(COMMAND "${OBJDUMP}" -h "${PROGRAM}" OUTPUT_VARIABLE sections
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT sections MATCHES "[ \t]\\.rsrc[ \t]")
        string(APPEND failures "no .rsrc section in objdump -h\n")
    endif()
endif()

# Each string of the version information is a name followed by its value, in UTF-16.
file(STRINGS "${PROGRAM}" wide ENCODING UTF-16LE)
foreach(entry
        "FileVersion=${VERSION}"
        "ProductVersion=${VERSION}"
        "ProductName=kapitaen"
        "OriginalFilename=kapitaen.exe"
        "FileDescription=Console program: a captain, a ship and a greeting"
        "LegalCopyright=Copyright (c) 2026 The kapitaen authors")
    string(REGEX MATCH "^[^=]+" name "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" value "${entry}")
    list(FIND wide "${name}" at)
    set(found "")
    if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        list(GET wide ${at} found)
    endif()
    if(NOT found STREQUAL value)
        string(APPEND failures "version information ${name}: expected '${value}', found '${found}'\n")
    endif()
endforeach()

file(STRINGS "${PROGRAM}" manifest REGEX "requestedExecutionLevel|supportedOS")
foreach(expected [[level="asInvoker"]] [[Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"]])
    if(NOT manifest MATCHES "${expected}")
        string(APPEND failures "manifest: no ${expected}\n")
    endif()
endforeach()

if(failures)
    message(FATAL_ERROR "${PROGRAM}:\n${failures}")
endif()
