# Checks that every test whose command runs Wine, or gives it to a script as the launcher, runs
# with the Wine prefix of the build (WINEPREFIX) and after the test that makes it. Run with
# cmake -P and
#   TESTS  the output of ctest --show-only=json-v1 for a Windows cross build
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../failures.cmake)

file(READ "${TESTS}" json)
string(JSON count LENGTH "${json}" tests)
math(EXPR last "${count} - 1")
set(checked 0)
foreach(index RANGE ${last})
    string(
        JSON
        name
        GET
        "${json}"
        tests
        ${index}
        name)
    string(
        JSON
        command
        ERROR_VARIABLE
        none
        GET
        "${json}"
        tests
        ${index}
        command)
    if(NOT command MATCHES "wine" OR name STREQUAL "wine-prefix")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    set(prefix FALSE)
    set(fixture FALSE)
    string(JSON properties LENGTH "${json}" tests ${index} properties)
    math(EXPR end "${properties} - 1")
    foreach(at RANGE ${end})
        string(
            JSON
            property
            GET
            "${json}"
            tests
            ${index}
            properties
            ${at}
            name)
        string(
            JSON
            value
            GET
            "${json}"
            tests
            ${index}
            properties
            ${at}
            value)
        if(property STREQUAL "ENVIRONMENT" AND value MATCHES "\"WINEPREFIX=")
            set(prefix TRUE)
        elseif(property STREQUAL "FIXTURES_REQUIRED" AND value MATCHES "\"wine\"")
            set(fixture TRUE)
        endif()
    endforeach()
    if(NOT prefix OR NOT fixture)
        kapitaen_failure("${name}")
    endif()
endforeach()
kapitaen_stop_on_failures("These tests run Wine without the build's prefix")
if(checked EQUAL 0)
    message(FATAL_ERROR "No test in ${TESTS} runs Wine")
endif()
message(STATUS "All ${checked} tests that run Wine have its prefix")
