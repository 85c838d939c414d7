# The test subproject: consumer/, a project that adds this tree as a subdirectory and finds no
# GoogleTest, must get the library and the program, and none of our tests, build type or install
# rules. It is built with this build's toolchain and flags (the sanitizers') and its test runs
# under this build's launcher. Wine would not find the toolchain's DLLs that a Windows consumer
# loads, so a Windows cross build leaves it out.
function(kapitaen_consumer_test)
    if(CMAKE_CROSSCOMPILING AND WIN32)
        return()
    endif()

    # Kept one argument: a list would come apart in the options.
    string(REPLACE ";" "$<SEMICOLON>" consumer_launcher "${kapitaen_launcher}")
    set(consumer_options
        -DKAPITAEN_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
        -DFETCHCONTENT_FULLY_DISCONNECTED=ON "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}" "-DLAUNCHER=${consumer_launcher}")
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND consumer_options -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
    endif()
    set(consumer_generator --build-generator ${CMAKE_GENERATOR})
    if(CMAKE_GENERATOR_PLATFORM)
        list(APPEND consumer_generator --build-generator-platform ${CMAKE_GENERATOR_PLATFORM})
    endif()
    if(CMAKE_CONFIGURATION_TYPES)
        list(APPEND consumer_generator --build-config $<CONFIG>)
    else()
        # No build type is given, so that the consumer's own stays empty.
        list(APPEND consumer_options -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
    endif()
    add_test(
        NAME subproject
        COMMAND
            ${CMAKE_CTEST_COMMAND} --build-and-test ${CMAKE_CURRENT_SOURCE_DIR}/consumer
            ${CMAKE_CURRENT_BINARY_DIR}/consumer ${consumer_generator} --build-makeprogram
            ${CMAKE_MAKE_PROGRAM} --build-options ${consumer_options} --test-command
            ${CMAKE_CTEST_COMMAND} -C $<CONFIG> --output-on-failure)
    set_tests_properties(subproject PROPERTIES LABELS subproject)
endfunction()
kapitaen_consumer_test()
