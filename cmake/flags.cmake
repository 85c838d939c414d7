# How this project's own code compiles and links: warnings, hardening, the runtime, and no build
# path in what is built. Every flag that a toolchain may lack is tried first; what fails is left
# out, never guessed from a version number. Defines, for targets of this project alone:
#   kapitaen_options    compile options, for every target built from our sources
#   kapitaen_link       link options, for the program (and the tests of a cross build)
# and, for the tests that check the built program:
#   KAPITAEN_RUNTIME    static (static-pie too), static-libstdc++ or dynamic
#   KAPITAEN_PIE        whether the program is position independent
#   KAPITAEN_CRT        the C runtime that MinGW-w64 targets: msvcrt or ucrt
#   KAPITAEN_HARDENING  the properties that the program and its objects must show
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

add_library(kapitaen_options INTERFACE)
add_library(kapitaen_link INTERFACE)
set(KAPITAEN_RUNTIME dynamic)
set(KAPITAEN_PIE OFF)
set(KAPITAEN_HARDENING "")

# The compiler's command-line dialect. clang-cl takes MSVC options although its id is Clang;
# before CMake 3.26 the variant is empty for GCC and MSVC, whose id then says the same.
set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_FRONTEND_VARIANT}")
if(NOT KAPITAEN_FRONTEND)
    set(KAPITAEN_FRONTEND "${CMAKE_CXX_COMPILER_ID}")
endif()

# Every probe builds a program that writes to cout, so that a link which needs more than a bare
# main (the threads library of a static MinGW-w64 libstdc++, say) fails here and not later. Its
# array on the stack and its string copy bring in what the stack protector and fortified calls
# need at link time.
set(kapitaen_probe_program [[
#include <cstring>
#include <iostream>
int main(int argc, char **argv) {
    char name[64];
    std::strncpy(name, argv[0], sizeof name - 1);
    name[sizeof name - 1] = 0;
    std::cout << name << std::endl;
    return argc > 1 ? 1 : 0;
}
]])

# Adds the options to kapitaen_options (COMPILE) or kapitaen_link (LINK) when a probe build with
# them succeeds without a warning; RESULT caches the answer.
function(kapitaen_probe result kind)
    set(CMAKE_REQUIRED_QUIET ON)
    if(kind STREQUAL "COMPILE")
        list(JOIN ARGN " " CMAKE_REQUIRED_FLAGS)
        string(APPEND CMAKE_REQUIRED_FLAGS " -Werror")
    else()
        # A linker warns about an option that it ignores; --fatal-warnings makes that a failure.
        set(CMAKE_REQUIRED_LINK_OPTIONS ${ARGN} LINKER:--fatal-warnings)
    endif()
    check_cxx_source_compiles("${kapitaen_probe_program}" ${result})
    if(${result} AND kind STREQUAL "COMPILE")
        target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${ARGN}>")
    elseif(${result})
        target_link_options(kapitaen_link INTERFACE ${ARGN})
    endif()
    set(${result} ${${result}} PARENT_SCOPE)
endfunction()

if(KAPITAEN_FRONTEND STREQUAL "MSVC")
    target_compile_options(kapitaen_options INTERFACE
        "$<$<COMPILE_LANGUAGE:CXX>:/W4;/permissive-;/guard:cf;$<$<BOOL:${KAPITAEN_WERROR}>:/WX>>")
    # Control Flow Guard and CET shadow stacks; /Brepro puts a hash where the link time would go.
    target_link_options(kapitaen_link INTERFACE /guard:cf /CETCOMPAT /Brepro)
    return()
elseif(NOT KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    return()
endif()

set(options
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
    -Wnon-virtual-dtor -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough
    $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op -Wuseless-cast -Wtrampolines>
    $<$<BOOL:${KAPITAEN_WERROR}>:-Werror>
    # One section per function, so that the linker can drop what is never called.
    $<$<CONFIG:Release,MinSizeRel>:-ffunction-sections -fdata-sections>)
target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${options}>")
if(APPLE)
    target_link_options(kapitaen_link INTERFACE $<$<CONFIG:Release,MinSizeRel>:LINKER:-dead_strip>)
else()
    target_link_options(kapitaen_link INTERFACE $<$<CONFIG:Release,MinSizeRel>:LINKER:--gc-sections>)
endif()

# The same sources give the same program in any folder.
kapitaen_probe(KAPITAEN_HAS_PREFIX_MAP COMPILE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

# Run-time hardening, after the OpenSSF compiler options guide and Debian's hardening=+all.
kapitaen_probe(KAPITAEN_HAS_STACK_PROTECTOR COMPILE -fstack-protector-strong)
if(KAPITAEN_HAS_STACK_PROTECTOR)
    # Also when linking: MinGW-w64 has its functions in libssp, which the compiler driver adds
    # only for a link with the flag. Linked privately into the static library, this reaches
    # whatever links that library.
    target_link_options(kapitaen_options INTERFACE -fstack-protector-strong)
    list(APPEND KAPITAEN_HARDENING stack-protector)
endif()
# Its mark is a probe of each page of a large stack frame, which this code has none of.
kapitaen_probe(KAPITAEN_HAS_STACK_CLASH COMPILE -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    kapitaen_probe(KAPITAEN_HAS_CF_PROTECTION COMPILE -fcf-protection=full)
    if(KAPITAEN_HAS_CF_PROTECTION AND NOT WIN32)
        list(APPEND KAPITAEN_HARDENING cet) # the objects' property note; PE has no notes
    endif()
endif()
kapitaen_probe(KAPITAEN_HAS_STRICT_FLEX_ARRAYS COMPILE -fstrict-flex-arrays=3)
# Checked bounds in the standard library's containers and strings.
target_compile_definitions(kapitaen_options INTERFACE _GLIBCXX_ASSERTIONS)
# Fortified C library calls need the optimiser; glibc warns, so -Werror fails, where it only
# gives level 2.
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Werror")
check_cxx_source_compiles("${kapitaen_probe_program}" KAPITAEN_HAS_FORTIFY_3)
set(fortify 2)
if(KAPITAEN_HAS_FORTIFY_3)
    set(fortify 3)
endif()
target_compile_options(kapitaen_options INTERFACE
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>")
unset(CMAKE_REQUIRED_FLAGS)

if(WIN32)
    # Address space layout randomisation above 4 GiB, and no code run from data pages.
    kapitaen_probe(KAPITAEN_HAS_PE_FLAGS LINK
        LINKER:--dynamicbase LINKER:--high-entropy-va LINKER:--nxcompat)
    if(KAPITAEN_HAS_PE_FLAGS)
        list(APPEND KAPITAEN_HARDENING dynamic-base high-entropy-va nx-compat)
    endif()
    # No link time in the header: the same objects give the same program.
    kapitaen_probe(KAPITAEN_HAS_NO_TIMESTAMP LINK LINKER:--no-insert-timestamp)
elseif(NOT APPLE)
    kapitaen_probe(KAPITAEN_HAS_RELRO LINK LINKER:-z,relro LINKER:-z,now)
    if(KAPITAEN_HAS_RELRO)
        list(APPEND KAPITAEN_HARDENING relro now)
    endif()
    kapitaen_probe(KAPITAEN_HAS_NOEXECSTACK LINK LINKER:-z,noexecstack)
    if(KAPITAEN_HAS_NOEXECSTACK)
        list(APPEND KAPITAEN_HARDENING noexecstack)
    endif()
    # Marks a shared object that dlopen must refuse; an executable carries no mark of it.
    kapitaen_probe(KAPITAEN_HAS_NODLOPEN LINK LINKER:-z,nodlopen)
endif()

# The runtime. Statically linked, the program starts without the dynamic loader resolving
# libstdc++, and a Windows user needs no DLLs beside the .exe. The first that links wins:
# a static PIE (with its relocations packed where the linker can), a static link (MinGW-w64's
# threaded libstdc++ may need -pthread for it), the compiler's runtimes alone.
string(FIND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" "-fsanitize" sanitized)
if(KAPITAEN_STATIC_RUNTIME AND APPLE)
    # Apple's toolchain has no static C library, and it ignores -static-libstdc++ with no more
    # than a warning, so a trial link would not tell.
    message(STATUS "macOS links the program with the system runtime")
elseif(KAPITAEN_STATIC_RUNTIME AND NOT sanitized EQUAL -1)
    message(STATUS "The sanitizers' runtimes are shared libraries: the program uses the "
        "shared runtime (-DKAPITAEN_STATIC_RUNTIME=OFF says so without this check)")
elseif(KAPITAEN_STATIC_RUNTIME)
    # Each: what it gives | its compile flags | its link options.
    set(candidates "")
    if(NOT WIN32)
        list(APPEND candidates
            "static-pie|-fPIE|-static-pie LINKER:-z,pack-relative-relocs"
            "static-pie|-fPIE|-static-pie")
    endif()
    list(APPEND candidates "static||-static" "static||-static -pthread"
        "static-libstdc++||-static-libstdc++ -static-libgcc")
    set(CMAKE_REQUIRED_QUIET ON)
    set(index 0)
    foreach(candidate IN LISTS candidates)
        math(EXPR index "${index} + 1")
        string(REPLACE "|" ";" candidate "${candidate}")
        list(GET candidate 0 kind)
        list(GET candidate 1 CMAKE_REQUIRED_FLAGS)
        list(GET candidate 2 link)
        separate_arguments(CMAKE_REQUIRED_LINK_OPTIONS UNIX_COMMAND "${link}")
        check_cxx_source_compiles("${kapitaen_probe_program}" KAPITAEN_LINKS_RUNTIME_${index})
        if(KAPITAEN_LINKS_RUNTIME_${index})
            target_link_options(kapitaen_link INTERFACE ${CMAKE_REQUIRED_LINK_OPTIONS})
            set(KAPITAEN_RUNTIME ${kind})
            if(kind STREQUAL "static-pie")
                set(KAPITAEN_RUNTIME static)
                set(KAPITAEN_PIE ON)
                list(APPEND KAPITAEN_HARDENING static-pie)
            endif()
            break()
        endif()
    endforeach()
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(KAPITAEN_RUNTIME STREQUAL "dynamic")
        message(STATUS "No static runtime links here: the program uses the shared one")
    elseif(NOT WIN32 AND NOT KAPITAEN_PIE)
        message(STATUS "No static PIE links here: the program is static, at fixed addresses")
    endif()
endif()
if(KAPITAEN_RUNTIME STREQUAL "dynamic" AND NOT WIN32)
    check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
    if(CMAKE_CXX_LINK_PIE_SUPPORTED)
        set(KAPITAEN_PIE ON)
    endif()
endif()
if(KAPITAEN_PIE AND NOT APPLE)
    list(APPEND KAPITAEN_HARDENING pie)
elseif(KAPITAEN_RUNTIME STREQUAL "static")
    list(REMOVE_ITEM KAPITAEN_HARDENING now) # at fixed addresses, nothing is bound at run time
endif()

# MinGW-w64 targets either Windows' old msvcrt.dll or the Universal CRT, which its headers say.
if(MINGW)
    include(CheckCXXSymbolExists)
    check_cxx_symbol_exists(_UCRT cstdio KAPITAEN_UCRT)
    if(KAPITAEN_UCRT)
        set(KAPITAEN_CRT ucrt)
    else()
        set(KAPITAEN_CRT msvcrt)
    endif()
endif()
