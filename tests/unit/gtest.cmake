# Where GoogleTest comes from: an installed one, if a test program links against it with this
# build's compiler, standard library and runtime (gtest-probe/), so that Debian and CI build
# offline; else its pinned release, from FETCHCONTENT_SOURCE_DIR_GOOGLETEST or downloaded once
# and checked by its SHA-256, built without streaming results (gtest-no-stream.h) and without
# optimisation, which the tests of our code do not need. Defines the target GTest::gtest_main.

# A function, so that its variables stay in it; the targets it makes are the directory's.
function(kapitaen_gtest)
    set(probe_flags
        -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
        -DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS} -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_MSVC_RUNTIME_LIBRARY=${CMAKE_MSVC_RUNTIME_LIBRARY})
    # GoogleTest needs the threads library either way: its answers, found here once, go to the
    # probe, which would only ask them again.
    find_package(Threads REQUIRED)
    foreach(
        variable
        CMAKE_TOOLCHAIN_FILE CMAKE_PREFIX_PATH GTest_DIR CMAKE_DISABLE_FIND_PACKAGE_GTest
        CMAKE_HAVE_LIBC_PTHREAD THREADS_HAVE_PTHREAD_ARG CMAKE_HAVE_PTHREADS_CREATE
        CMAKE_HAVE_PTHREAD_CREATE)
        if(DEFINED ${variable})
            string(REPLACE ";" "\\;" value "${${variable}}")
            list(APPEND probe_flags "-D${variable}=${value}")
        endif()
    endforeach()
    try_compile(
        KAPITAEN_GTEST_LINKS ${CMAKE_CURRENT_BINARY_DIR}/gtest-probe
        ${CMAKE_CURRENT_SOURCE_DIR}/gtest-probe gtest_probe gtest_probe CMAKE_FLAGS ${probe_flags}
        OUTPUT_VARIABLE probe_output)
    if(KAPITAEN_GTEST_LINKS)
        find_package(GTest 1.10 CONFIG REQUIRED)
        message(STATUS "GoogleTest: the installed ${GTest_VERSION}, from ${GTest_DIR}")
        return()
    endif()

    if(probe_output MATCHES "Linking CXX executable|unresolved external|undefined reference")
        message(STATUS "GoogleTest: the installed one does not link with this build's "
                       "compiler, flags and runtime (see ${CMAKE_CURRENT_BINARY_DIR}/gtest-probe); "
                       "using its release 1.15.2 instead")
    endif()
    include(FetchContent)
    if(POLICY CMP0135)
        cmake_policy(SET CMP0135 NEW) # extracted files get the time of extraction
    endif()
    set(way_out
        "Install GoogleTest (Debian: libgtest-dev), point "
        "FETCHCONTENT_SOURCE_DIR_GOOGLETEST at a copy of its sources, or configure with "
        "-DBUILD_TESTING=OFF to build the program without tests.")
    set(url https://github.com/google/googletest/releases/download/v1.15.2/googletest-1.15.2.tar.gz)
    set(hash 7b42b4d6ed48810c5362c265a17faebe90dc2373c885e5216439d37927f02926)
    if(FETCHCONTENT_SOURCE_DIR_GOOGLETEST)
        message(STATUS "GoogleTest: building it from ${FETCHCONTENT_SOURCE_DIR_GOOGLETEST}")
    elseif(FETCHCONTENT_FULLY_DISCONNECTED)
        if(NOT EXISTS ${FETCHCONTENT_BASE_DIR}/googletest-src/CMakeLists.txt)
            message(FATAL_ERROR "The tests need GoogleTest, which may not be downloaded.\n"
                                ${way_out})
        endif()
    else()
        # One try with a time limit, so that an offline configure stops at once and says why;
        # FetchContent then unpacks the checked archive.
        set(archive ${CMAKE_CURRENT_BINARY_DIR}/googletest-1.15.2.tar.gz)
        if(NOT EXISTS ${archive})
            message(STATUS "GoogleTest is not installed: downloading its release 1.15.2")
            file(DOWNLOAD ${url} ${archive}.part TIMEOUT 25 STATUS status)
            list(GET status 0 code)
            list(GET status 1 reason)
            if(code EQUAL 0)
                file(SHA256 ${archive}.part downloaded)
                if(NOT downloaded STREQUAL hash)
                    set(code 1)
                    set(reason "its SHA-256 is not ${hash}")
                endif()
            endif()
            if(NOT code EQUAL 0)
                file(REMOVE ${archive}.part)
                message(FATAL_ERROR "The tests need GoogleTest, which could not be downloaded "
                                    "from ${url}: ${reason}.\n" ${way_out})
            endif()
            file(RENAME ${archive}.part ${archive})
        endif()
        set(url ${archive})
    endif()
    FetchContent_Declare(googletest URL ${url} URL_HASH SHA256=${hash})
    # Only the library: no GoogleMock, nothing installed, and the program's C runtime, without which
    # MSVC refuses to link the two together.
    set(BUILD_GMOCK OFF)
    set(INSTALL_GTEST OFF)
    if(KAPITAEN_STATIC_RUNTIME)
        set(gtest_force_shared_crt OFF)
    else()
        set(gtest_force_shared_crt ON)
    endif()
    FetchContent_MakeAvailable(googletest)
    # Without streaming results to a socket, which no test here asks for: its getaddrinfo makes
    # glibc's static link warn, as the test programs of a cross build link (gtest-no-stream.h).
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_compile_options(gtest PRIVATE -include
                                             ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gtest-no-stream.h)
    endif()
    # Unoptimised, which halves the longest compile of a build with tests; the tests' own code
    # keeps the build's flags.
    if(KAPITAEN_FRONTEND MATCHES "GNU|Clang")
        target_compile_options(gtest PRIVATE -O0)
        target_compile_options(gtest_main PRIVATE -O0)
    endif()
endfunction()
kapitaen_gtest()
