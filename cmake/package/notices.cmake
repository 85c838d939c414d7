# CPack's pre-build script for a program with a static runtime: puts the licence of every library
# that the program's link took from the toolchain into the package, in a folder beside our
# LICENSE, as the toolchain's own packages give it: on Debian the copyright file of the package
# that holds the library (/usr/share/doc/<package>/copyright), and each text of
# /usr/share/common-licenses that the file names, in common-licenses/. One notice a copyright
# file, headed by the libraries that it covers. A library whose package no database tells stops
# the package, which would otherwise ship without its licence. CPack sets:
#   CPACK_KAPITAEN_LINK_RECORD  the record of the link (cmake/link-record.cmake)
#   CPACK_KAPITAEN_BUILD_DIR    the build folder, whose own files need no notice
#   CPACK_KAPITAEN_NOTICES      the folder for the notices, inside the package
cmake_minimum_required(VERSION 3.21)
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/link-inputs.cmake)

if(NOT CPACK_KAPITAEN_LINK_RECORD)
    message(
        FATAL_ERROR
            "The linker of this toolchain keeps no record of its inputs, so the "
            "package cannot carry the licences of the runtime that the program links statically: "
            "configure with -DKAPITAEN_STATIC_RUNTIME=OFF for a package that uses the system's")
endif()
kapitaen_static_inputs(inputs ${CPACK_KAPITAEN_LINK_RECORD} ${CPACK_KAPITAEN_BUILD_DIR})
# Groups the libraries by the copyright file that covers them.
kapitaen_debian_packages(packages ${inputs})
set(notices "")
foreach(input IN LISTS inputs)
    list(POP_FRONT packages package)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
        message(FATAL_ERROR "${package}, which holds ${input}, has no ${copyright}")
    endif()
    file(REAL_PATH ${copyright} real)
    get_filename_component(notice ${real} DIRECTORY)
    get_filename_component(notice ${notice} NAME)
    if(NOT notice IN_LIST notices)
        list(APPEND notices ${notice})
        set(copyright_of_${notice} ${real})
        set(packages_of_${notice} "")
        set(inputs_of_${notice} "")
    endif()
    if(NOT package IN_LIST packages_of_${notice})
        list(APPEND packages_of_${notice} ${package})
    endif()
    list(APPEND inputs_of_${notice} "${input}")
endforeach()

# Breaks a paragraph into lines of at most 78 characters.
function(wrap paragraph result)
    string(REGEX MATCHALL "[^ ]+" words "${paragraph}")
    set(text "")
    set(line "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(line STREQUAL "")
            set(line "${word}")
        elseif(length GREATER 78)
            string(APPEND text "${line}\n")
            set(line "${word}")
        else()
            string(APPEND line " ${word}")
        endif()
    endforeach()
    set(${result} "${text}${line}\n" PARENT_SCOPE)
endfunction()

set(folder ${CPACK_TEMPORARY_DIRECTORY}/${CPACK_KAPITAEN_NOTICES})
file(REMOVE_RECURSE ${folder})
set(common "")
foreach(notice IN LISTS notices)
    file(READ ${copyright_of_${notice}} text)
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" named "${text}")
    list(APPEND common ${named})
    list(JOIN packages_of_${notice} " and " packages)
    list(JOIN inputs_of_${notice} "\n  " files)
    wrap("kapitaen ${CPACK_PACKAGE_VERSION} links these files of Debian's ${packages} into its \
program:" header)
    wrap("They come under the terms below, the copyright file ${copyright_of_${notice}}. The \
licences in /usr/share/common-licenses that it names are in the folder common-licenses beside \
this file." terms)
    string(APPEND header "\n  ${files}\n\n${terms}")
    if(inputs_of_${notice} MATCHES "/libc\\.a(;|$)")
        wrap(
            "The GNU C Library is under the GNU Lesser General Public License, which lets you \
relink the program against a changed C library. The source package of this release, \
kapitaen-${CPACK_PACKAGE_VERSION}-source.tar.gz, rebuilds the program with the commands of its \
README, against the C library installed where it is built."
            relink)
        string(APPEND header "\n${relink}")
    endif()
    string(REPEAT "=" 78 rule)
    file(WRITE ${folder}/${notice}.txt "${header}\n${rule}\n\n${text}")
endforeach()
list(REMOVE_DUPLICATES common)
foreach(license IN LISTS common)
    if(NOT EXISTS ${license})
        message(FATAL_ERROR "The copyright files name ${license}, which is not installed")
    endif()
    file(REAL_PATH ${license} real)
    get_filename_component(name ${license} NAME)
    configure_file(${real} ${folder}/common-licenses/${name} COPYONLY)
endforeach()
list(LENGTH inputs count)
message(STATUS "Licences of the ${count} libraries linked in: ${notices}")
