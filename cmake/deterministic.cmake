# The same sources give the same program in any folder and at any time: no absolute source or
# build path in what is built, debug information included, and no link time in a Windows
# program. Adds to kapitaen_options and kapitaen_link; defines nothing else.
include_guard(GLOBAL)

if(KAPITAEN_FRONTEND STREQUAL "MSVC")
    # A hash of the output where the compile and link times would go. A Release build has no
    # debug information, and so no path of a PDB; the release builds it twice, in folders of
    # other paths, and compares.
    target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:/Brepro>")
    target_link_options(kapitaen_link INTERFACE /Brepro)
elseif(KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    # The compiler runs in the top build folder, whose path becomes "." (the compilation folder of
    # the debug information); the sources' becomes their path relative to it, so that a debugger
    # started in the build folder finds them. The build folder's map comes last, which both
    # compilers prefer where the build folder lies inside the sources. A path reached through a
    # symbolic link is mapped by its real one too, which the compiler may see instead.
    file(RELATIVE_PATH sources ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
    if(sources STREQUAL "")
        set(sources .)
    endif()
    set(maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=${sources})
    file(REAL_PATH ${PROJECT_SOURCE_DIR} real)
    if(NOT real STREQUAL PROJECT_SOURCE_DIR)
        list(APPEND maps -ffile-prefix-map=${real}=${sources})
    endif()
    list(APPEND maps -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
    file(REAL_PATH ${CMAKE_BINARY_DIR} real)
    if(NOT real STREQUAL CMAKE_BINARY_DIR)
        list(APPEND maps -ffile-prefix-map=${real}=.)
    endif()
    kapitaen_probe(KAPITAEN_HAS_PREFIX_MAP COMPILE ${maps})
    unset(sources)
    unset(real)
    unset(maps)
    if(WIN32)
        kapitaen_probe(KAPITAEN_HAS_NO_TIMESTAMP LINK LINKER:--no-insert-timestamp)
    endif()
endif()
