# Cross build for 64-bit Windows with Clang and the MinGW-w64 runtime, as llvm-mingw and MSYS2's
# CLANG64 build: llvm-mingw's x86_64-w64-mingw32-clang++ where it is on PATH, otherwise Debian's
# clang, lld and llvm with the runtime of Debian's MinGW-w64 GCC (g++-mingw-w64-x86-64-posix).
# The rest, Wine included, is as for GCC.
set(mingw x86_64-w64-mingw32)
# C too, for GoogleTest's project.
find_program(KAPITAEN_LLVM_MINGW ${mingw}-clang++)
if(KAPITAEN_LLVM_MINGW)
    # A complete toolchain: its windres is llvm-windres, and it links with lld by itself.
    set(CMAKE_C_COMPILER ${mingw}-clang)
    set(CMAKE_CXX_COMPILER ${KAPITAEN_LLVM_MINGW})
    set(CMAKE_RC_COMPILER ${mingw}-windres)
else()
    set(CMAKE_C_COMPILER clang)
    set(CMAKE_CXX_COMPILER clang++)
    set(CMAKE_C_COMPILER_TARGET ${mingw})
    set(CMAKE_CXX_COMPILER_TARGET ${mingw})
    # Clang takes Debian's GCC runtime folder (named like 12-posix) for no GCC version, so it
    # finds neither the C++ headers nor the libraries there by itself: that GCC names the
    # folder. The sysroot keeps the host's own headers out of the search.
    execute_process(
        COMMAND ${mingw}-g++-posix -print-file-name=libstdc++.a OUTPUT_VARIABLE libstdcxx
        OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT IS_ABSOLUTE "${libstdcxx}")
        message(FATAL_ERROR "Clang for MinGW-w64 needs llvm-mingw on PATH, or Debian's "
                            "g++-mingw-w64-x86-64-posix for its runtime")
    endif()
    get_filename_component(runtime ${libstdcxx} DIRECTORY)
    set(CMAKE_SYSROOT /usr/${mingw})
    set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
        ${runtime}/include/c++ ${runtime}/include/c++/${mingw} ${runtime}/include/c++/backward)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${runtime}")
    # llvm-windres lives beside clang, under a versioned name on PATH if at all.
    execute_process(COMMAND clang++ -print-prog-name=llvm-windres OUTPUT_VARIABLE windres
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(CMAKE_RC_COMPILER ${windres})
endif()

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
