# CPack's post-build script, run once the packages of a generator are made (CPACK_PACKAGE_FILES):
# rewrites each in the same order, time, owner and mode scheme, writes its SBOM beside it
# (<package>.spdx.json), and lists the SHA-256 of both in SHA256SUMS, with those of the other
# packages made in the same folder.
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/epoch.cmake)
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/normalise.cmake)
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/sbom.cmake)

kapitaen_epoch(epoch ${CPACK_KAPITAEN_SOURCE_DIR})
set(work ${CPACK_TOPLEVEL_DIRECTORY}/normalise)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    # Rewritten under another name and put back when whole: if a step fails, CPack finds no
    # package to copy out, and none that is half made is left.
    set(rewritten ${package}.partial)
    file(RENAME ${package} ${rewritten})
    if(name MATCHES "\\.tar\\.gz$")
        kapitaen_normalise_tarball(${rewritten} ${CPACK_PACKAGE_FILE_NAME} ${epoch} ${work})
    elseif(name MATCHES "\\.deb$")
        kapitaen_normalise_deb(${rewritten} ${epoch} ${work})
    elseif(name MATCHES "\\.zip$")
        kapitaen_normalise_zip(${rewritten} ${epoch})
    endif()
    file(RENAME ${rewritten} ${package})
endforeach()

# The program as the packages hold it, stripped, from the folder they were made of.
file(GLOB_RECURSE program LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/kapitaen
                                                 ${CPACK_TEMPORARY_DIRECTORY}/kapitaen.exe)
list(LENGTH program count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "${CPACK_TEMPORARY_DIRECTORY} holds ${count} programs, not one")
endif()
file(RELATIVE_PATH at ${CPACK_TEMPORARY_DIRECTORY} ${program})
set(made ${CPACK_PACKAGE_FILES})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    set(from "")
    if(CPACK_KAPITAEN_LINK_RECORD)
        set(from RECORD ${CPACK_KAPITAEN_LINK_RECORD} BUILD_DIR ${CPACK_KAPITAEN_BUILD_DIR})
    elseif(name MATCHES "\\.deb$")
        set(from DEB ${package})
    endif()
    kapitaen_write_sbom(
        ${CPACK_PACKAGE_DIRECTORY}/${name}.spdx.json PACKAGE ${package} PROGRAM ${program} AT ${at}
        VERSION ${CPACK_PACKAGE_VERSION} SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" LICENSE
        ${CPACK_RESOURCE_FILE_LICENSE} EPOCH ${epoch} ${from})
    list(APPEND made ${CPACK_PACKAGE_DIRECTORY}/${name}.spdx.json)
endforeach()
kapitaen_update_sums(${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS ${made})
