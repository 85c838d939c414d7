# Checks that the manual page and SECURITY.md say the texts that the program prints, as the tests
# expect them (tests/harness.cmake): the page's OUTPUT quotes the prompt and the greeting, its
# example shows them as one run prints them, and SECURITY.md's note on the prompt's spelling
# quotes a word of the prompt. Run with cmake -P and
#   PAGE      the manual page's source, packaging/kapitaen.1.in
#   SECURITY  SECURITY.md
#   PROMPT, GREETING  the texts, as the tests expect them
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../failures.cmake)

file(READ "${PAGE}" page)
foreach(text "${PROMPT}" "${GREETING}")
    string(FIND "${page}" ".RB \\(lq \"${text}\" \\(rq" at)
    if(at LESS 0)
        kapitaen_failure("${PAGE}: its OUTPUT does not quote \"${text}\"")
    endif()
endforeach()
string(FIND "${page}" "| kapitaen\n${PROMPT}${GREETING}\n.fi" at)
if(at LESS 0)
    kapitaen_failure(
        "${PAGE}: its example does not show \"${PROMPT}${GREETING}\" after the command")
endif()

file(READ "${SECURITY}" security)
string(REGEX REPLACE "[ \n]+" " " security "${security}") # as its lines are wrapped
if(NOT security MATCHES "The captain's prompt says \"([^\"]+)\" on purpose")
    kapitaen_failure("${SECURITY}: no note says which word of the prompt is spelt on purpose")
else()
    string(FIND "${PROMPT}" " ${CMAKE_MATCH_1} " at)
    if(at LESS 0)
        kapitaen_failure("${SECURITY}: \"${CMAKE_MATCH_1}\" is no word of \"${PROMPT}\"")
    endif()
endif()
kapitaen_stop_on_failures("The manual page or SECURITY.md does not say what the program prints")
message(STATUS "The manual page and SECURITY.md say the prompt and the greeting")
