# How a check script reads a program's headers: objdump -p of the program, or a recording of it.
# Defines:
#   kapitaen_objdump_headers(<result>)
#       sets <result> to the file DUMP where it is defined, else to what OBJDUMP -p says of
#       PROGRAM; with DUMP, PROGRAM becomes its name, for the messages
include_guard(GLOBAL)

macro(kapitaen_objdump_headers result)
    if(DEFINED DUMP)
        file(READ "${DUMP}" ${result})
        set(PROGRAM "${DUMP}")
    else()
        execute_process(COMMAND "${OBJDUMP}" -p "${PROGRAM}" OUTPUT_VARIABLE ${result}
                        RESULT_VARIABLE kapitaen_status)
        if(NOT kapitaen_status EQUAL 0)
            message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed: ${kapitaen_status}")
        endif()
    endif()
endmacro()
