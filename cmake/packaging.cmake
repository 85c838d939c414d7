# Install rules and packages: a ZIP for Windows, a tarball of the self-contained program for any
# Linux, and, with CPACK_GENERATOR=DEB (the deb preset), a Debian package.
include(GNUInstallDirs)

if(NOT DEFINED CPACK_GENERATOR)
    if(WIN32)
        set(CPACK_GENERATOR ZIP)
    else()
        set(CPACK_GENERATOR TGZ)
    endif()
endif()

# A Windows user unpacks the program and its documents side by side.
if(WIN32)
    set(bindir .)
    set(docdir .)
else()
    set(bindir ${CMAKE_INSTALL_BINDIR})
    set(docdir ${CMAKE_INSTALL_DOCDIR})
endif()
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS kapitaen RUNTIME DESTINATION ${bindir})
install(FILES README.md CHANGELOG.md DESTINATION ${docdir})

# gzip -n leaves out the name and time, so that the same file gives the same package.
function(kapitaen_gzip source output)
    find_program(KAPITAEN_GZIP gzip REQUIRED)
    get_filename_component(name ${output} NAME_WLE)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzip/${name})
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${KAPITAEN_GZIP} -9nf ${copy}
        COMMAND ${CMAKE_COMMAND} -E rename ${copy}.gz ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()

if(NOT WIN32)
    configure_file(packaging/kapitaen.1.in kapitaen.1 @ONLY)
    kapitaen_gzip(${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1 ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set(documents ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz)
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
    # Debian keeps the licence in its copyright file, and a package built from its own upstream
    # tree (a native one) has its changelog in Debian's format as changelog.gz.
    if(KAPITAEN_RUNTIME MATCHES "^static")
        message(WARNING "A Debian package should use the system runtime: "
            "configure with -DKAPITAEN_STATIC_RUNTIME=OFF (the deb preset does)")
    endif()
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    kapitaen_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${changelog})
    install(FILES packaging/debian/copyright ${changelog} DESTINATION ${docdir})
    list(APPEND documents ${changelog})
else()
    install(FILES LICENSE DESTINATION ${docdir})
endif()
if(documents)
    add_custom_target(kapitaen_documents ALL DEPENDS ${documents})
endif()

set(CPACK_PACKAGE_VENDOR "The kapitaen authors")
set(CPACK_PACKAGE_CONTACT "The kapitaen authors <kapitaen@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian shows the description as written, so its lines stay short.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "kapitaen builds a ship named Black Pearl and a captain. The captain asks"
    "for its name in German on the console and reads one word; the program"
    "then renames the captain Talmiro, writes Hello world! and exits. The exit"
    "status is 1 when standard output cannot be written.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
if(WIN32)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
else()
    string(TOLOWER ${CMAKE_SYSTEM_NAME} system)
    set(CPACK_PACKAGE_FILE_NAME
        ${PROJECT_NAME}-${PROJECT_VERSION}-${system}-${CMAKE_SYSTEM_PROCESSOR})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The same commit gives the same bytes: see reproducible.cmake, which also writes the source
# package itself, from exactly the tracked files. CPack's own copy of the tree is not wanted.
set(CPACK_KAPITAEN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/reproducible.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible.cmake)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)
set(CPACK_SOURCE_IGNORE_FILES ".*")
include(CPack)
