# CPack's project config file, read before each package is installed and stripped. It exports the
# packages' time as SOURCE_DATE_EPOCH, which binutils' strip writes into a Windows program
# instead of the time of day; it warns when the program comes from a tree with uncommitted
# changes; and it refuses what it cannot package soundly: CPack's own source package (the
# target package_source, a copy of the whole folder with build files and all), a Debian package
# in a build folder that was not configured for one, since that package would lack Debian's files
# and hold the static program, and a Debian package for another architecture whose libraries
# dpkg-shlibdeps cannot read here.
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/epoch.cmake)

if(CPACK_INSTALLED_DIRECTORIES)
    message(
        FATAL_ERROR
            "CPack's source package would copy the whole folder, build files and "
            "all. The source package holds the last commit: make it with "
            "cmake --build --preset default --target source_package")
endif()

if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_KAPITAEN_DEBIAN)
    message(
        FATAL_ERROR
            "This build folder is not configured for a Debian package, which needs "
            "Debian's copyright and changelog files and the system runtime: make it with "
            "cmake --preset deb && cmake --build --preset deb --target package")
endif()

# dpkg-shlibdeps finds a cross build's dependencies in the target's own libraries, installed
# through Debian's multiarch.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(
        COMMAND dpkg-query --show --showformat=\${db:Status-Status}
                libc6:${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} OUTPUT_VARIABLE installed ERROR_QUIET)
    # A pattern, not a string: a quoted word here would be read as a variable of that name.
    if(NOT installed MATCHES "^installed$")
        message(
            FATAL_ERROR
                "The Debian package for ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE} takes "
                "its dependencies from that architecture's libraries, which this system lacks: "
                "install them (as root) with bash .ci/install ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
    endif()
endif()

# CPack's Debian generator cannot read a path with letters beyond ASCII in a locale that has no
# such letters (the C locale, where no LANG is set), and fails with no word of why.
string(HEX "${CPACK_PACKAGE_DIRECTORY}" path)
set(locale C)
foreach(variable LANG LC_CTYPE LC_ALL)
    if(NOT "$ENV{${variable}}" STREQUAL "")
        set(locale "$ENV{${variable}}")
    endif()
endforeach()
if(CPACK_GENERATOR STREQUAL "DEB" AND path MATCHES "^(..)*[89a-f]" AND NOT locale MATCHES
                                                                       "[Uu][Tt][Ff]-?8")
    message(
        FATAL_ERROR
            "The path of this build folder has letters beyond ASCII, which CPack's "
            "Debian generator reads only in a UTF-8 locale, and the locale is '${locale}': "
            "package again with LC_ALL=C.UTF-8")
endif()

kapitaen_epoch(epoch ${CPACK_KAPITAEN_SOURCE_DIR})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

kapitaen_uncommitted(changes ${CPACK_KAPITAEN_SOURCE_DIR})
if(changes)
    message(WARNING "The package is built from ${CPACK_KAPITAEN_SOURCE_DIR}, which has "
                    "uncommitted changes, so no commit gives these bytes again:\n${changes}")
endif()
