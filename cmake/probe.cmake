# Tries flags on the toolchain at hand before they are used, so that what it lacks is left out,
# never guessed from a version number. A probe builds cmake/probe.cpp and fails on any warning of
# the compiler or the linker. Defines:
#   KAPITAEN_FRONTEND  the compiler's command-line dialect: MSVC (cl and clang-cl), GNU or Clang
#   kapitaen_probe(<result> <COMPILE|LINK> <option>...)
#       Adds the options to kapitaen_options (COMPILE) or kapitaen_link (LINK) when the probe
#       builds with them; <result> is the cached answer.
#   kapitaen_probe_first(<result> <target> <candidate>...)
#       Tries each candidate, "<name>|<compile options>|<link options>", in order, and sets
#       <result> to the name of the first with which the probe builds, or to "" if none does.
#       Its link options go to <target>.
#   kapitaen_probe_builds(<result> <compile options> <link options>)
#       Sets <result> to whether the probe builds with the options, two lists, and adds them to
#       nothing.
# Each answer is cached under its name and a hash of the options it was given
# (<result>_<hash>), so that an edited probe asks again, whatever the build folder holds.
include_guard(GLOBAL)
include(CheckCXXSourceCompiles)

# clang-cl takes MSVC options although its id is Clang; before CMake 3.26 the variant is empty
# for GCC and MSVC, whose id then says the same.
set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_FRONTEND_VARIANT}")
if(NOT KAPITAEN_FRONTEND)
    set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_ID}")
endif()

# A linker warns about an option that it ignores, and --fatal-warnings, given before the
# options, makes that a failure: GNU ld takes a warning about an option as it reads it.
function(kapitaen_probe_builds result compile link)
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe.cpp source)
    set(CMAKE_REQUIRED_QUIET ON)
    # The compile options reach the compiler as one command line, where an option with a blank
    # in it (a path) must be quoted.
    set(CMAKE_REQUIRED_FLAGS "")
    foreach(option IN LISTS compile)
        if(option MATCHES " ")
            string(APPEND CMAKE_REQUIRED_FLAGS "\"${option}\" ")
        else()
            string(APPEND CMAKE_REQUIRED_FLAGS "${option} ")
        endif()
    endforeach()
    string(APPEND CMAKE_REQUIRED_FLAGS -Werror)
    set(CMAKE_REQUIRED_LINK_OPTIONS "")
    if(link)
        set(CMAKE_REQUIRED_LINK_OPTIONS LINKER:--fatal-warnings ${link})
    endif()
    string(SHA256 key "${compile}|${link}")
    string(SUBSTRING ${key} 0 12 key)
    check_cxx_source_compiles("${source}" ${result}_${key})
    set(${result} ${${result}_${key}} PARENT_SCOPE)
endfunction()

function(kapitaen_probe result kind)
    if(kind STREQUAL "COMPILE")
        kapitaen_probe_builds(${result} "${ARGN}" "")
        if(${result})
            target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${ARGN}>")
        endif()
    elseif(kind STREQUAL "LINK")
        kapitaen_probe_builds(${result} "" "${ARGN}")
        if(${result})
            target_link_options(kapitaen_link INTERFACE ${ARGN})
        endif()
    else()
        message(FATAL_ERROR "kapitaen_probe: '${kind}' is neither COMPILE nor LINK")
    endif()
    set(${result} ${${result}} PARENT_SCOPE)
endfunction()

function(kapitaen_probe_first result target)
    foreach(candidate IN LISTS ARGN)
        string(REPLACE "|" ";" fields "${candidate}")
        list(GET fields 0 name)
        list(GET fields 1 compile)
        list(GET fields 2 link)
        separate_arguments(compile UNIX_COMMAND "${compile}")
        separate_arguments(link UNIX_COMMAND "${link}")
        kapitaen_probe_builds(${result}_CANDIDATE "${compile}" "${link}")
        if(${result}_CANDIDATE)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "INTERFACE_LIBRARY")
                target_link_options(${target} INTERFACE ${link})
            else()
                target_link_options(${target} PRIVATE ${link})
            endif()
            set(${result} ${name} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${result} "" PARENT_SCOPE)
endfunction()
