# The runtime the program links. Statically linked, it starts without the dynamic loader resolving
# libstdc++, and a Windows user needs no DLLs beside the .exe. Adds to kapitaen_link, appends the
# runtime's properties to KAPITAEN_HARDENING (hardening.cmake), and defines, for the tests:
#   KAPITAEN_RUNTIME  static (static PIE too), static-libstdc++ or dynamic
#   KAPITAEN_PIE      whether the program is position independent
#   KAPITAEN_LINKAGE  what the program may load (see tests/binary/linkage.cmake): static,
#                     static-libstdc++, msvcrt or ucrt (MinGW-w64's C runtimes), msvc-static
#                     (Visual Studio's); empty where the runtime is shared
include_guard(GLOBAL)
set(KAPITAEN_RUNTIME dynamic)
set(KAPITAEN_PIE OFF)
set(KAPITAEN_LINKAGE "")

if(PROJECT_IS_TOP_LEVEL AND KAPITAEN_STATIC_RUNTIME)
    # Seeds every target's MSVC_RUNTIME_LIBRARY, GoogleTest's included. A parent project makes
    # this choice for the whole build, since a static library must match its consumer.
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    if(KAPITAEN_FRONTEND STREQUAL "MSVC")
        set(KAPITAEN_RUNTIME static)
        set(KAPITAEN_LINKAGE msvc-static)
    endif()
endif()
if(NOT KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    return()
endif()

if(KAPITAEN_STATIC_RUNTIME AND APPLE)
    # Apple's toolchain has no static C library, and it ignores -static-libstdc++ with no more
    # than a warning, so a trial link would not tell.
    message(STATUS "macOS links the program with the system runtime")
elseif(KAPITAEN_STATIC_RUNTIME AND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES
                                   "-fsanitize")
    message(STATUS "The sanitizers' runtimes are shared libraries: the program uses the "
                   "shared runtime (-DKAPITAEN_STATIC_RUNTIME=OFF says so without this check)")
elseif(KAPITAEN_STATIC_RUNTIME)
    # The first that links wins: a static PIE (with its relocations packed where the linker can),
    # a static link (MinGW-w64's threaded libstdc++ may need -pthread for it), the compiler's
    # runtimes alone.
    if(WIN32)
        kapitaen_probe_first(
            KAPITAEN_RUNTIME kapitaen_link "static||-static" "static||-static -pthread"
            "static-libstdc++||-static-libstdc++ -static-libgcc")
    else()
        kapitaen_probe_first(
            KAPITAEN_RUNTIME
            kapitaen_link
            "static-pie|-fPIE|-static-pie LINKER:-z,pack-relative-relocs"
            "static-pie|-fPIE|-static-pie"
            "static||-static"
            "static||-static -pthread"
            "static-libstdc++||-static-libstdc++ -static-libgcc")
    endif()
    if(KAPITAEN_RUNTIME STREQUAL "static-pie")
        set(KAPITAEN_RUNTIME static)
        set(KAPITAEN_PIE ON)
        list(APPEND KAPITAEN_HARDENING static-pie)
    elseif(KAPITAEN_RUNTIME STREQUAL "")
        set(KAPITAEN_RUNTIME dynamic)
        message(STATUS "No static runtime links here: the program uses the shared one")
    elseif(NOT WIN32)
        message(STATUS "No static PIE links here: the program is static, at fixed addresses")
    endif()
endif()

if(KAPITAEN_RUNTIME STREQUAL "dynamic" AND NOT WIN32)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES CXX)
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
if(MINGW AND KAPITAEN_RUNTIME MATCHES "^static")
    include(CheckCXXSymbolExists)
    check_cxx_symbol_exists(_UCRT cstdio KAPITAEN_UCRT)
    if(KAPITAEN_UCRT)
        set(KAPITAEN_LINKAGE ucrt)
    else()
        set(KAPITAEN_LINKAGE msvcrt)
    endif()
elseif(KAPITAEN_RUNTIME MATCHES "^static")
    set(KAPITAEN_LINKAGE ${KAPITAEN_RUNTIME})
endif()
