# Projects that the tests configure and build with this build's toolchain and flags (the
# sanitizers'), each in a folder of its own here:
#   subproject  consumer/, a project that adds this tree as a subdirectory and finds no
#               GoogleTest, must get the library and the program, and none of our tests, build
#               type or install rules; its test runs under this build's launcher. It is handed
#               this build's answers to the flag probes, which it would only ask again. Wine would
#               not find the toolchain's DLLs that a Windows consumer loads, so a Windows cross
#               build leaves it out.
#   probes      probe/, where a flag that the toolchain lacks is left out and one that it has is
#               used; only built, so also for Windows. The probes speak GCC's options alone.
# Each configures a project, the longest tests here: they start first (COST orders a first run,
# which has no times yet), and build again only what changed.
function(kapitaen_project_test name folder) # options for the project's configure...
    set(options -DKAPITAEN_SOURCE_DIR=${PROJECT_SOURCE_DIR} "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
                "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}" ${ARGN})
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    set(generator --build-generator ${CMAKE_GENERATOR})
    if(CMAKE_GENERATOR_PLATFORM)
        list(APPEND generator --build-generator-platform ${CMAKE_GENERATOR_PLATFORM})
    endif()
    if(CMAKE_CONFIGURATION_TYPES)
        list(APPEND generator --build-config $<CONFIG>)
    else()
        # No build type is given, so that the project's own stays empty.
        list(APPEND options -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    endif()
    add_test(
        NAME ${name}
        COMMAND
            ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_SOURCE_DIR}/${folder}
            ${CMAKE_CURRENT_BINARY_DIR}/${folder} ${generator} --build-noclean --build-makeprogram
            ${CMAKE_MAKE_PROGRAM} --build-options ${options} --test-command ${CMAKE_CTEST_COMMAND}
            -C $<CONFIG> --output-on-failure)
endfunction()

function(kapitaen_project_tests)
    if(NOT (CMAKE_CROSSCOMPILING AND WIN32))
        get_property(probes GLOBAL PROPERTY KAPITAEN_PROBES)
        set(answers "")
        foreach(answer IN LISTS probes)
            list(APPEND answers -D${answer}=${${answer}})
        endforeach()
        # Kept one argument: a list would come apart in the options.
        string(REPLACE ";" "$<SEMICOLON>" launcher "${kapitaen_launcher}")
        kapitaen_project_test(
            subproject consumer -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
            -DFETCHCONTENT_FULLY_DISCONNECTED=ON "-DLAUNCHER=${launcher}" ${answers})
        set_tests_properties(subproject PROPERTIES LABELS subproject COST 3)
    endif()
    if(KAPITAEN_FRONTEND MATCHES "GNU|Clang")
        kapitaen_project_test(probes probe)
        set_tests_properties(probes PROPERTIES LABELS lint COST 2)
    endif()
endfunction()
kapitaen_project_tests()
