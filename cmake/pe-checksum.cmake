# The checksum in a Windows program's header. Removing a signature writes the true checksum, so a
# program linked with 0 there would not be itself again once signed and unsigned: the release
# compares the two. GNU ld writes it always; link.exe and lld-link write it with /RELEASE, and
# lld for MinGW where it passes -Xlink=-release on to an lld-link that knows it (Debian 12's lld
# 14 does not). Adds to kapitaen_link, and defines:
#   KAPITAEN_PE_CHECKSUM  whether the program's link writes the checksum (the test pe-checksum)
include_guard(GLOBAL)
set(KAPITAEN_PE_CHECKSUM OFF)

if(NOT WIN32)
    return()
elseif(KAPITAEN_FRONTEND STREQUAL "MSVC")
    target_link_options(kapitaen_link INTERFACE /RELEASE)
    set(KAPITAEN_PE_CHECKSUM ON)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(KAPITAEN_PE_CHECKSUM ON)
else()
    kapitaen_probe(KAPITAEN_HAS_LLD_RELEASE LINK LINKER:-Xlink=-release)
    set(KAPITAEN_PE_CHECKSUM ${KAPITAEN_HAS_LLD_RELEASE})
endif()
