# The install rules: the program, its manual page and documents, and with CPACK_GENERATOR=DEB
# (the deb preset) Debian's copyright file and changelog in their place. A Windows user unpacks
# the program and its documents side by side. Defines, for cpack.cmake:
#   KAPITAEN_DEBIAN  whether this folder makes the Debian package
include_guard(GLOBAL)
include(GNUInstallDirs)

if(WIN32)
    set(bindir .)
    set(docdir .)
else()
    set(bindir ${CMAKE_INSTALL_BINDIR})
    set(docdir ${CMAKE_INSTALL_DOCDIR})
endif()
# The folders that the install makes get 755 whatever the umask, so that every user can read the
# manual page and the documents: each is made here, before the files go in. Folders that exist
# already are left as they are.
set(folders "")
set(destinations ${bindir} ${docdir})
if(NOT WIN32)
    list(APPEND destinations ${CMAKE_INSTALL_MANDIR}/man1)
endif()
foreach(destination IN LISTS destinations)
    if(IS_ABSOLUTE ${destination})
        continue()
    endif()
    set(folder "")
    string(REPLACE "/" ";" parts ${destination})
    foreach(part IN LISTS parts)
        if(NOT part STREQUAL ".")
            string(APPEND folder "/${part}")
            list(APPEND folders ${folder})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES folders)
install(CODE "set(kapitaen_folders \"\" ${folders})")
install(
    CODE [[
    foreach(folder IN LISTS kapitaen_folders)
        set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}${folder}")
        if(NOT EXISTS "${path}")
            file(MAKE_DIRECTORY "${path}")
            file(CHMOD "${path}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        endif()
    endforeach()
]])
install(TARGETS kapitaen RUNTIME DESTINATION ${bindir})
install(FILES README.md CHANGELOG.md DESTINATION ${docdir})

# gzip -n leaves out the name and time, so that the same file gives the same package.
function(kapitaen_gzip source output)
    find_program(KAPITAEN_GZIP gzip REQUIRED)
    get_filename_component(name ${output} NAME_WLE)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzip/${name})
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${KAPITAEN_GZIP} -9nf ${copy}
        COMMAND ${CMAKE_COMMAND} -E rename ${copy}.gz ${output}
        DEPENDS ${source}
        VERBATIM)
endfunction()

set(documents "")
if(NOT WIN32)
    configure_file(packaging/kapitaen.1.in kapitaen.1 @ONLY)
    kapitaen_gzip(${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1 ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND documents ${CMAKE_CURRENT_BINARY_DIR}/kapitaen.1.gz)
endif()

# A build folder makes a Debian package or the others, never both: the install rules differ, and
# a Debian package links the system runtime.
if("DEB" IN_LIST CPACK_GENERATOR)
    list(LENGTH CPACK_GENERATOR generators)
    if(generators GREATER 1)
        message(
            FATAL_ERROR
                "CPACK_GENERATOR is '${CPACK_GENERATOR}': a Debian package needs a "
                "build folder of its own (cmake --preset deb), with DEB as its only generator")
    elseif(KAPITAEN_RUNTIME MATCHES "^static")
        message(FATAL_ERROR "A Debian package links the system runtime: configure with "
                            "-DKAPITAEN_STATIC_RUNTIME=OFF (the deb preset does)")
    endif()
    unset(generators)
    set(KAPITAEN_DEBIAN ON)
else()
    set(KAPITAEN_DEBIAN OFF)
endif()

if(KAPITAEN_DEBIAN)
    # Debian keeps the licence in its copyright file, and a package built from its own upstream
    # tree (a native one) has its changelog in Debian's format as changelog.gz.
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
unset(bindir)
unset(docdir)
unset(destinations)
unset(folders)
unset(folder)
unset(parts)
unset(changelog)
unset(documents)
