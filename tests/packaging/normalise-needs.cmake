# A package that cannot be made the same bytes for the same commit stops, rather than ship as
# CPack made it: a tarball without GNU tar, or off Windows a ZIP without strip-nondeterminism, as
# where neither is on PATH. Run with cmake -P and these definitions:
#   KIND  tarball or zip
#   WORK  a folder of its own
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/package/normalise.cmake)
set(ENV{PATH} "${WORK}/nothing")
if(KIND STREQUAL "tarball")
    kapitaen_normalise_tarball(${WORK}/package.tar.gz top 315532800 ${WORK}/unpacked)
else()
    kapitaen_normalise_zip(${WORK}/package.zip 315532800)
endif()
message(FATAL_ERROR "the ${KIND} went through without its tool")
