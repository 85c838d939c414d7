# Checks that every configure preset for a Windows host that names its C++ compiler also names
# the C compiler of the same front end: GoogleTest's projects enable C, and CMake stops when the C
# compiler that it would find beside clang-cl or cl is of another kind. Run with cmake -P and
#   PRESETS  the CMakePresets.json to check
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../failures.cmake)

# Each C++ compiler with the C compiler of its front end.
set(c_of_cl cl)
set(c_of_clang-cl clang-cl)
set(c_of_g++ gcc)
set(c_of_clang++ clang)

file(READ "${PRESETS}" json)
string(JSON count LENGTH "${json}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(
        JSON
        name
        GET
        "${json}"
        configurePresets
        ${index}
        name)
    set(index_of_${name} ${index})
endforeach()

# The preset's own value of a field, or else the first that its parents give, as CMake inherits
# them; a cache variable's value may be a string or an object with a value.
function(field result preset)
    string(
        JSON
        value
        ERROR_VARIABLE
        missing
        GET
        "${json}"
        configurePresets
        ${index_of_${preset}}
        ${ARGN})
    if(NOT missing)
        string(
            JSON
            type
            TYPE
            "${json}"
            configurePresets
            ${index_of_${preset}}
            ${ARGN})
        if(type STREQUAL "OBJECT" AND ARGV2 STREQUAL "cacheVariables")
            string(JSON value GET "${value}" value)
        endif()
        set(${result}
            "${value}"
            PARENT_SCOPE)
        return()
    endif()
    set(parents "")
    string(
        JSON
        kind
        ERROR_VARIABLE
        none
        TYPE
        "${json}"
        configurePresets
        ${index_of_${preset}}
        inherits)
    if(kind STREQUAL "STRING")
        string(
            JSON
            parents
            GET
            "${json}"
            configurePresets
            ${index_of_${preset}}
            inherits)
    elseif(kind STREQUAL "ARRAY")
        string(
            JSON
            length
            LENGTH "${json}" configurePresets ${index_of_${preset}} inherits)
        math(EXPR end "${length} - 1")
        foreach(at RANGE ${end})
            string(
                JSON
                parent
                GET
                "${json}"
                configurePresets
                ${index_of_${preset}}
                inherits
                ${at})
            list(APPEND parents ${parent})
        endforeach()
    endif()
    foreach(parent IN LISTS parents)
        field(value ${parent} ${ARGN})
        if(NOT value STREQUAL "")
            set(${result}
                "${value}"
                PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result}
        ""
        PARENT_SCOPE)
endfunction()

set(checked 0)
foreach(index RANGE ${last})
    string(
        JSON
        name
        GET
        "${json}"
        configurePresets
        ${index}
        name)
    field(host ${name} condition rhs)
    field(cxx ${name} cacheVariables CMAKE_CXX_COMPILER)
    if(NOT host STREQUAL "Windows" OR cxx STREQUAL "")
        continue()
    endif()
    math(EXPR checked "${checked} + 1")
    field(c ${name} cacheVariables CMAKE_C_COMPILER)
    if(NOT DEFINED c_of_${cxx})
        kapitaen_failure("${name}: no C compiler is known for the C++ compiler ${cxx}")
    elseif(NOT c STREQUAL c_of_${cxx})
        kapitaen_failure("${name}: the C++ compiler ${cxx} needs the C compiler "
                         "${c_of_${cxx}}, not '${c}'")
    endif()
endforeach()
kapitaen_stop_on_failures("${PRESETS}")
message(STATUS "${checked} Windows presets name their C and C++ compilers of one front end")
