# Makes the Wine prefix of the tests, WINEPREFIX, or brings it up to date for this Wine, under a
# lock beside it, so that the runs of two builds that share it do not both write it at once. Run
# with cmake -P and
#   WINE  the emulator command list (wine)
cmake_minimum_required(VERSION 3.21)

set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
    message(FATAL_ERROR "wine.cmake needs WINEPREFIX")
endif()
get_filename_component(folder "${prefix}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(LOCK "${prefix}.lock" TIMEOUT 600 RESULT_VARIABLE locked)
if(NOT locked EQUAL 0)
    message(FATAL_ERROR "${prefix}.lock: ${locked}")
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE status)
file(LOCK "${prefix}.lock" RELEASE)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "wineboot --init in ${prefix}: ${status}")
endif()
