# Run-time hardening, after the OpenSSF compiler options guide and Debian's hardening=+all. Every
# flag that the toolchain may lack is probed. Adds to kapitaen_options and kapitaen_link, and
# defines, for the tests that check the built program:
#   KAPITAEN_HARDENING  the properties that the program and its objects must show (see
#                       tests/binary/hardening.cmake); runtime.cmake adds those of the runtime
#   KAPITAEN_FORTIFY    the _FORTIFY_SOURCE level of optimised builds
include_guard(GLOBAL)
set(KAPITAEN_HARDENING "")

if(KAPITAEN_FRONTEND STREQUAL "MSVC")
    # Address space layout randomisation above 4 GiB, no code run from data pages (the linker's
    # defaults, said outright), Control Flow Guard and CET shadow stack compatibility.
    target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:/guard:cf>")
    target_link_options(kapitaen_link INTERFACE /DYNAMICBASE /HIGHENTROPYVA /NXCOMPAT /guard:cf
                        /CETCOMPAT)
    list(APPEND KAPITAEN_HARDENING dynamic-base high-entropy-va nx-compat guard-cf cet-compat)
    return()
elseif(NOT KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    return()
endif()

# The stack protector's and fortified calls' functions are the C library's, but MinGW-w64's are in
# libssp, which the compiler driver adds only for a link with the flag: there they are linked.
set(libssp COMPILE)
if(WIN32)
    set(libssp LINK)
endif()
# The flag also when linking, for libssp. Linked privately into the static library, this reaches
# whatever links that library.
kapitaen_probe_builds(KAPITAEN_HAS_STACK_PROTECTOR ${libssp} -fstack-protector-strong
                      -fstack-protector-strong)
if(KAPITAEN_HAS_STACK_PROTECTOR)
    target_compile_options(kapitaen_options
                           INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>")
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
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    # Branch target identification and pointer authentication of return addresses.
    kapitaen_probe(KAPITAEN_HAS_BRANCH_PROTECTION COMPILE -mbranch-protection=standard)
    if(KAPITAEN_HAS_BRANCH_PROTECTION AND NOT APPLE AND NOT WIN32)
        list(APPEND KAPITAEN_HARDENING bti-pac) # the objects' property note
    endif()
endif()
kapitaen_probe(KAPITAEN_HAS_STRICT_FLEX_ARRAYS COMPILE -fstrict-flex-arrays=3)

# Checked bounds in the standard library's containers and strings.
target_compile_definitions(kapitaen_options INTERFACE _GLIBCXX_ASSERTIONS)
# Fortified C library calls need the optimiser; glibc warns, so the probe fails, where it gives
# only level 2.
kapitaen_probe_builds(KAPITAEN_HAS_FORTIFY_3 ${libssp} "-O2;-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3"
                      "")
set(KAPITAEN_FORTIFY 2)
if(KAPITAEN_HAS_FORTIFY_3)
    set(KAPITAEN_FORTIFY 3)
endif()
set(optimised "$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>")
target_compile_options(
    kapitaen_options
    INTERFACE "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${KAPITAEN_FORTIFY}>")
unset(optimised)
unset(libssp)

if(WIN32)
    # Address space layout randomisation above 4 GiB, and no code run from data pages.
    kapitaen_probe(KAPITAEN_HAS_PE_FLAGS LINK LINKER:--dynamicbase LINKER:--high-entropy-va
                   LINKER:--nxcompat)
    if(KAPITAEN_HAS_PE_FLAGS)
        list(APPEND KAPITAEN_HARDENING dynamic-base high-entropy-va nx-compat)
    endif()
elseif(NOT APPLE)
    kapitaen_probe(KAPITAEN_HAS_RELRO LINK LINKER:-z,relro LINKER:-z,now)
    if(KAPITAEN_HAS_RELRO)
        list(APPEND KAPITAEN_HARDENING relro now)
    endif()
    kapitaen_probe(KAPITAEN_HAS_NOEXECSTACK LINK LINKER:-z,noexecstack)
    if(KAPITAEN_HAS_NOEXECSTACK)
        list(APPEND KAPITAEN_HARDENING noexecstack)
    endif()
endif()
