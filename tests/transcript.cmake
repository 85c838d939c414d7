# Runs the program once and checks its whole standard output byte for byte, its exit status and
# that it wrote nothing to standard error. Run with cmake -P and these definitions:
#   PROGRAM   the program to run
#   LAUNCHER  list put before PROGRAM: an emulator such as wine, or valgrind; may be empty
#   ARGS      list of command-line arguments
#   INPUT     file given as standard input
#   SHELL     optional sh script that runs the command, given to it as "$@", for the cases that
#             need POSIX descriptors (for example: exec "$@" <&-)
#   EXPECTED  the expected output; <EOL> stands for the platform's line end
#   EOL       LF or CRLF
#   EXIT      the expected exit status

set(command ${LAUNCHER} "${PROGRAM}" ${ARGS})
if(DEFINED SHELL AND NOT SHELL STREQUAL "")
    set(command sh -c "${SHELL}" sh ${command})
endif()

execute_process(
    COMMAND ${command}
    INPUT_FILE "${INPUT}"
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)

if(EOL STREQUAL "CRLF")
    set(eol "\r\n")
else()
    set(eol "\n")
endif()
string(REPLACE "<EOL>" "${eol}" expected "${EXPECTED}")

# Shows line ends and control characters, so a mismatch is visible.
function(visible text out)
    string(REPLACE "\r" "\\r" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(failures "")
if(NOT output STREQUAL expected)
    visible("${expected}" want)
    visible("${output}" got)
    string(APPEND failures "standard output:\n  expected ${want}\n  actual   ${got}\n")
endif()
if(NOT status STREQUAL EXIT)
    string(APPEND failures "exit status: expected ${EXIT}, actual ${status}\n")
endif()
if(NOT errors STREQUAL "")
    string(APPEND failures "standard error was not empty:\n${errors}\n")
endif()
if(failures)
    list(JOIN command " " shown)
    message(FATAL_ERROR "${shown} < ${INPUT}\n${failures}")
endif()
