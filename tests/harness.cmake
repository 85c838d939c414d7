# How the tests run what was built for the target, and what they expect of it: the launcher put
# before each program (KAPITAEN_TEST_LAUNCHER, else a cross build's emulator), the program under
# test (KAPITAEN_TEST_PROGRAM, else the one built), the system's own texts (KAPITAEN_SHIP_PROMPT,
# KAPITAEN_CAPTAIN_PROMPT, KAPITAEN_GREETING), and the functions below, which add the tests and
# the programs that they run. Under Wine, every test runs in one prefix for all of this user's
# builds (KAPITAEN_WINE_PREFIX).
include_guard(GLOBAL)

set(KAPITAEN_SHIP_PROMPT "Geben Sie den Namen des Schiffs ein:")
set(KAPITAEN_CAPTAIN_PROMPT "Geben Sie den Namen des Kaptiaens ein:")
set(KAPITAEN_GREETING "Hello world!")

set(KAPITAEN_TEST_LAUNCHER ""
    CACHE STRING
          "Command list put before each program the tests run (empty: a cross build's emulator)")
if(KAPITAEN_TEST_LAUNCHER)
    set(kapitaen_launcher ${KAPITAEN_TEST_LAUNCHER})
else()
    set(kapitaen_launcher ${CMAKE_CROSSCOMPILING_EMULATOR})
endif()
if(CMAKE_CROSSCOMPILING AND NOT kapitaen_launcher)
    message(
        FATAL_ERROR
            "The tests of this cross build need an emulator to run its programs. "
            "Install one (for Windows programs Wine, Debian's package wine; for ARM ones QEMU, "
            "Debian's qemu-user) and configure again, " "or configure with -DBUILD_TESTING=OFF.")
endif()

set(KAPITAEN_TEST_PROGRAM "" CACHE FILEPATH "The program to test instead of the one built")
if(KAPITAEN_TEST_PROGRAM)
    set(kapitaen_program ${KAPITAEN_TEST_PROGRAM})
else()
    set(kapitaen_program $<TARGET_FILE:kapitaen>)
endif()

# Windows writes text mode, so its line end is CR LF.
if(WIN32)
    set(kapitaen_eol CRLF)
else()
    set(kapitaen_eol LF)
endif()

# The prefix, apart from ~/.wine, is made or brought up to date once a run by its first test
# (wine-prefix, wine.cmake), under a lock against other builds' runs; the tests that run side by
# side then share it.
set(kapitaen_wine_environment "")
if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
    # One prefix for all of a user's builds: making one takes Wine some 20 s.
    if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
        set(prefix "$ENV{XDG_CACHE_HOME}/kapitaen/wine")
    elseif(NOT "$ENV{HOME}" STREQUAL "")
        set(prefix "$ENV{HOME}/.cache/kapitaen/wine")
    else()
        set(prefix "${PROJECT_BINARY_DIR}/tests/wine")
    endif()
    set(KAPITAEN_WINE_PREFIX "${prefix}" CACHE PATH "The Wine prefix of the tests")
    set(kapitaen_wine_environment "WINEPREFIX=${KAPITAEN_WINE_PREFIX}" WINEDEBUG=-all
                                  "WINEDLLOVERRIDES=mscoree,mshtml=")
    add_test(NAME wine-prefix COMMAND ${CMAKE_COMMAND} "-DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}" -P
                                      ${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
    set_tests_properties(wine-prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT
                                                "${kapitaen_wine_environment}")
endif()

# A program that a test runs, built for the target as the program is.
function(kapitaen_test_executable name)
    add_executable(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE kapitaen_options)
    set_target_properties(${name} PROPERTIES CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS
                                                                                      OFF)
    if(CMAKE_CROSSCOMPILING)
        # An emulator finds none of the toolchain's shared libraries beside the program.
        target_link_libraries(${name} PRIVATE kapitaen_link)
    endif()
endfunction()

# What the program tests run beside the program, for a run of them on a program built elsewhere.
add_custom_target(program_test_helpers)

# kapitaen_test_helper(<name> <source>): a helper program of the program tests.
function(kapitaen_test_helper name source)
    kapitaen_test_executable(${name} ${source})
    add_dependencies(program_test_helpers ${name})
endfunction()

function(kapitaen_emulated name)
    if(kapitaen_wine_environment)
        set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
        set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${kapitaen_wine_environment})
    endif()
endfunction()

# kapitaen_domain_test_program(<name> [OPTIMISED] <source>...): a test program of the domain
# classes, that knows the prompts as SHIP_PROMPT and CAPTAIN_PROMPT. Its own code, which holds
# none of the classes', is optimised for debugging, unless OPTIMISED (a fuzzer, whose speed counts).
function(kapitaen_domain_test_program name)
    cmake_parse_arguments(PARSE_ARGV 1 program "OPTIMISED" "" "")
    kapitaen_test_executable(${name} ${program_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE kapitaen_domain)
    target_compile_definitions(${name} PRIVATE "SHIP_PROMPT=\"${KAPITAEN_SHIP_PROMPT}\""
                                               "CAPTAIN_PROMPT=\"${KAPITAEN_CAPTAIN_PROMPT}\"")
    # The optimiser has nothing to gain in a test's code, and took twice as long over GoogleTest's
    # macros: the longest compile of a build.
    if(NOT program_OPTIMISED AND KAPITAEN_FRONTEND MATCHES "GNU|Clang")
        target_compile_options(${name} PRIVATE "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>")
    endif()
endfunction()

# kapitaen_target_test(<name> <program> [<argument>...]): a test that runs a program built here,
# behind the launcher.
function(kapitaen_target_test name)
    add_test(NAME ${name} COMMAND ${kapitaen_launcher} ${ARGN})
    kapitaen_emulated(${name})
endfunction()

# kapitaen_program_test(<name> <script> [<argument>...]): a test of the program under test (label
# "program") that <script> runs. A CMake script gets the definitions PROGRAM, LAUNCHER (a list),
# EOL (LF or CRLF, the program's line end), PROMPT and GREETING; a shell script (.sh) gets EOL,
# PROMPT and GREETING as its first arguments and the launcher and program as its last. The
# <argument>s come in between.
function(kapitaen_program_test name script)
    if(script MATCHES "\\.sh$")
        add_test(NAME ${name}
                 COMMAND sh ${script} ${kapitaen_eol} "${KAPITAEN_CAPTAIN_PROMPT}"
                         "${KAPITAEN_GREETING}" ${ARGN} ${kapitaen_launcher} ${kapitaen_program})
    else()
        add_test(
            NAME ${name}
            COMMAND
                ${CMAKE_COMMAND} -DPROGRAM=${kapitaen_program} "-DLAUNCHER=${kapitaen_launcher}"
                -DEOL=${kapitaen_eol} "-DPROMPT=${KAPITAEN_CAPTAIN_PROMPT}"
                "-DGREETING=${KAPITAEN_GREETING}" ${ARGN} -P ${script})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS program)
    kapitaen_emulated(${name})
endfunction()
