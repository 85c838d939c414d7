# Tries flags on the toolchain at hand before they are used, so that what it lacks is left out,
# never guessed from a version number. A probe runs the compiler on cmake/probe.cpp as the build
# runs it (the toolchain's target, sysroot and flags), and fails on any warning of the compiler
# or the linker. Defines:
#   KAPITAEN_FRONTEND  the compiler's command-line dialect: MSVC (cl and clang-cl), GNU or Clang
#   kapitaen_probe(<result> <COMPILE|LINK> <option>...)
#       COMPILE compiles with the options and adds them to kapitaen_options; LINK links with them
#       and adds them to kapitaen_link. <result> is the answer.
#   kapitaen_probe_first(<result> <target> <candidate>...)
#       Tries each candidate, "<name>|<compile options>|<link options>", in order, on a program
#       that writes to cout, and sets <result> to the name of the first with which it builds, or
#       to "" if none does. Its link options go to <target>.
#   kapitaen_probe_builds(<result> <COMPILE|LINK|PROGRAM> <compile options> <link options>)
#       Sets <result> to whether the probe compiles (COMPILE), links (LINK) or links writing to
#       cout (PROGRAM) with the options, two lists, and adds them to nothing.
# Each answer is cached as <result>_<hash of the commands and the probe>, so that a changed
# question is asked again and the same one never twice. The global property KAPITAEN_PROBES names
# the answers of this configure, which a consumer of the same toolchain may be handed.
include_guard(GLOBAL)

# clang-cl takes MSVC options although its id is Clang; before CMake 3.26 the variant is empty
# for GCC and MSVC, whose id then says the same.
set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_FRONTEND_VARIANT}")
if(NOT KAPITAEN_FRONTEND)
    set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_ID}")
endif()

# The compiler's command line up to the options of a compile or a link, as CMake's own rules
# write it for GCC and Clang.
function(kapitaen_probe_driver out step)
    set(command ${CMAKE_CXX_COMPILER})
    if(CMAKE_CXX_COMPILER_ARG1)
        separate_arguments(arg1 NATIVE_COMMAND "${CMAKE_CXX_COMPILER_ARG1}")
        list(APPEND command ${arg1})
    endif()
    if(CMAKE_CXX_COMPILER_TARGET)
        list(APPEND command "${CMAKE_CXX_COMPILE_OPTIONS_TARGET}${CMAKE_CXX_COMPILER_TARGET}")
    endif()
    if(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN)
        list(
            APPEND
            command
            "${CMAKE_CXX_COMPILE_OPTIONS_EXTERNAL_TOOLCHAIN}${CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN}"
        )
    endif()
    set(sysroot "${CMAKE_SYSROOT}")
    if(CMAKE_SYSROOT_${step})
        set(sysroot "${CMAKE_SYSROOT_${step}}")
    endif()
    if(APPLE)
        foreach(arch IN LISTS CMAKE_OSX_ARCHITECTURES)
            list(APPEND command -arch ${arch})
        endforeach()
        # Other generators than Xcode have the SDK's path here.
        if(IS_DIRECTORY "${CMAKE_OSX_SYSROOT}")
            list(APPEND command -isysroot ${CMAKE_OSX_SYSROOT})
        endif()
        if(CMAKE_OSX_DEPLOYMENT_TARGET)
            list(APPEND command
                 "${CMAKE_CXX_OSX_DEPLOYMENT_TARGET_FLAG}${CMAKE_OSX_DEPLOYMENT_TARGET}")
        endif()
    elseif(sysroot)
        list(APPEND command --sysroot=${sysroot})
    endif()
    if(step STREQUAL "COMPILE")
        foreach(directory IN LISTS CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES)
            list(APPEND command -isystem ${directory})
        endforeach()
    endif()
    separate_arguments(flags NATIVE_COMMAND "${CMAKE_CXX_FLAGS}")
    list(APPEND command ${flags})
    if(step STREQUAL "LINK")
        separate_arguments(flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
        list(APPEND command ${flags})
    endif()
    set(${out} ${command} PARENT_SCOPE)
endfunction()

function(kapitaen_probe_builds result how compile link)
    if(NOT how MATCHES "^(COMPILE|LINK|PROGRAM)$")
        message(FATAL_ERROR "kapitaen_probe_builds: '${how}' is not COMPILE, LINK or PROGRAM")
    elseif(NOT KAPITAEN_FRONTEND MATCHES "GNU|Clang")
        message(FATAL_ERROR "kapitaen_probe_builds: the probes speak GCC's options, "
                            "which ${CMAKE_CXX_COMPILER} does not")
    endif()
    set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/probe.cpp)
    kapitaen_probe_driver(compile_command COMPILE)
    list(APPEND compile_command ${compile} -Werror)
    if(how STREQUAL "PROGRAM")
        list(APPEND compile_command -DKAPITAEN_PROBE_PROGRAM)
    endif()
    # The links of the same compile share its object.
    file(SHA256 ${source} object)
    string(SHA256 object "${compile_command}|${object}")
    string(SUBSTRING ${object} 0 12 object)
    set(object probe-${object}.o)
    list(APPEND compile_command -c ${source} -o ${object})
    set(link_command "")
    if(NOT how STREQUAL "COMPILE")
        # A linker warns about an option that it ignores, and --fatal-warnings, given before the
        # options, makes that a failure: GNU ld takes a warning about an option as it reads it.
        # Apple's linker has no such option, and no probe asks it about one.
        list(TRANSFORM link REPLACE "^LINKER:" "-Wl,")
        kapitaen_probe_driver(link_command LINK)
        if(link AND NOT APPLE)
            list(APPEND link_command -Wl,--fatal-warnings)
        endif()
        separate_arguments(libraries NATIVE_COMMAND "${CMAKE_CXX_STANDARD_LIBRARIES}")
        list(APPEND link_command ${link} ${object} -o probe${CMAKE_EXECUTABLE_SUFFIX} ${libraries})
    endif()

    string(SHA256 key "${object}|${link_command}")
    string(SUBSTRING ${key} 0 12 key)
    set(answer ${result}_${key})
    set_property(GLOBAL APPEND PROPERTY KAPITAEN_PROBES ${answer})
    if(NOT DEFINED ${answer})
        set(folder ${CMAKE_BINARY_DIR}/CMakeFiles/kapitaen-probe)
        file(MAKE_DIRECTORY ${folder})
        set(steps link)
        if(NOT EXISTS ${folder}/${object})
            set(steps compile link)
        endif()
        set(status 0)
        set(log "")
        foreach(step IN LISTS steps)
            if(status EQUAL 0 AND ${step}_command)
                execute_process(
                    COMMAND ${${step}_command}
                    WORKING_DIRECTORY ${folder}
                    RESULT_VARIABLE status
                    OUTPUT_VARIABLE output
                    ERROR_VARIABLE output)
                list(JOIN ${step}_command " " command)
                string(APPEND log "${command}\n${output}")
            endif()
        endforeach()
        file(WRITE ${folder}/${result}.log "${log}")
        if(status EQUAL 0)
            set(${answer} ON CACHE INTERNAL "")
        else()
            set(${answer} OFF CACHE INTERNAL "")
            # A probe that fails with no options at all says nothing about the options.
            if(compile OR link)
                kapitaen_probe_builds(KAPITAEN_PROBE_${how} ${how} "" "")
                if(NOT KAPITAEN_PROBE_${how})
                    message(
                        FATAL_ERROR
                            "kapitaen_probe: the compiler fails on the probe even "
                            "without options, so no flag can be tried; see "
                            "${folder}/KAPITAEN_PROBE_${how}.log")
                endif()
            endif()
        endif()
    endif()
    set(${result} ${${answer}} PARENT_SCOPE)
endfunction()

function(kapitaen_probe result kind)
    if(kind STREQUAL "COMPILE")
        kapitaen_probe_builds(${result} COMPILE "${ARGN}" "")
        if(${result})
            target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${ARGN}>")
        endif()
    elseif(kind STREQUAL "LINK")
        kapitaen_probe_builds(${result} LINK "" "${ARGN}")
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
        kapitaen_probe_builds(${result}_CANDIDATE PROGRAM "${compile}" "${link}")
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
