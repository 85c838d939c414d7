# Makes every package the same bytes for the same sources, whoever builds it, wherever and
# whenever. CPack reads this file twice for each package:
#   - as its project config file, before it installs and strips: it exports SOURCE_DATE_EPOCH,
#     which binutils' strip writes into a Windows program instead of the time;
#   - as a post-build script, once the packages are made (CPACK_PACKAGE_FILES): it rewrites
#     each in a fixed order, with one time, owner and mode scheme, writes the source package from
#     the tracked files, and lists the packages' SHA-256s in SHA256SUMS beside them.
# The time is SOURCE_DATE_EPOCH when set, else that of the last commit, else the one recorded in
# the source package, in its file SOURCE_DATE_EPOCH.
cmake_minimum_required(VERSION 3.21)

set(source ${CPACK_KAPITAEN_SOURCE_DIR})
find_program(KAPITAEN_GIT git) # for the time, and for the source package's files
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    if(KAPITAEN_GIT AND EXISTS ${source}/.git)
        execute_process(COMMAND ${KAPITAEN_GIT} -C ${source} log -1 --format=%ct
            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$" AND EXISTS ${source}/SOURCE_DATE_EPOCH)
        file(STRINGS ${source}/SOURCE_DATE_EPOCH epoch LIMIT_COUNT 1)
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "No time for the packages: neither SOURCE_DATE_EPOCH, nor a git "
            "checkout, nor a file SOURCE_DATE_EPOCH in ${source}")
    endif()
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(NOT DEFINED CPACK_PACKAGE_FILES)
    return()
endif()

# The same order and names in any locale, the same times in any zone.
set(ENV{LC_ALL} C)
set(ENV{TZ} UTC)
find_program(KAPITAEN_TAR NAMES gtar tar)
find_program(KAPITAEN_GZIP gzip)
set(work ${CPACK_TOPLEVEL_DIRECTORY}/reproducible)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "${shown}: ${status}")
    endif()
endfunction()

# Writes the folder top, inside dir, as a gzipped tarball with GNU tar's own means.
function(write_tarball dir top package)
    execute_process(COMMAND ${KAPITAEN_TAR} --version OUTPUT_VARIABLE version)
    if(NOT version MATCHES "GNU tar" OR NOT KAPITAEN_GZIP)
        message(WARNING "${package} is left as CPack made it: it needs GNU tar and gzip")
        return()
    endif()
    run(${KAPITAEN_TAR} --create --file=${package}.tar --directory=${dir} --format=gnu
        --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
        --mode=u=rwX,go=rX ${top})
    run(${KAPITAEN_GZIP} -9nf ${package}.tar)
    file(RENAME ${package}.tar.gz ${package})
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    set(dir ${work}/${name})
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    if(name STREQUAL "${CPACK_SOURCE_PACKAGE_FILE_NAME}.tar.gz")
        # Exactly the tracked files; without git (a tree unpacked from this very package) every
        # file but those of a build tree, which holds a CMakeCache.txt.
        if(KAPITAEN_GIT AND EXISTS ${source}/.git)
            execute_process(COMMAND ${KAPITAEN_GIT} -C ${source} -c core.quotePath=off ls-files
                OUTPUT_VARIABLE files RESULT_VARIABLE status)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "git ls-files failed in ${source}: ${status}")
            endif()
            string(REGEX REPLACE "\n$" "" files "${files}")
            string(REPLACE "\n" ";" files "${files}")
        else()
            file(GLOB_RECURSE files RELATIVE ${source} ${source}/*)
            file(GLOB_RECURSE caches ${source}/CMakeCache.txt)
            foreach(cache IN LISTS caches)
                get_filename_component(tree ${cache} DIRECTORY)
                file(RELATIVE_PATH tree ${source} ${tree})
                list(FILTER files EXCLUDE REGEX "^${tree}/")
            endforeach()
        endif()
        if(NOT files)
            message(FATAL_ERROR "No source files found in ${source}")
        endif()
        set(top ${CPACK_SOURCE_PACKAGE_FILE_NAME})
        foreach(file IN LISTS files)
            if(EXISTS ${source}/${file} AND NOT file STREQUAL "SOURCE_DATE_EPOCH")
                get_filename_component(folder ${dir}/${top}/${file} DIRECTORY)
                file(COPY ${source}/${file} DESTINATION ${folder})
            endif()
        endforeach()
        file(WRITE ${dir}/${top}/SOURCE_DATE_EPOCH "${epoch}\n")
        write_tarball(${dir} ${top} ${package})
    elseif(name MATCHES "\\.tar\\.gz$")
        run(${CMAKE_COMMAND} -E chdir ${dir} ${CMAKE_COMMAND} -E tar xf ${package})
        write_tarball(${dir} ${CPACK_PACKAGE_FILE_NAME} ${package})
    elseif(name MATCHES "\\.deb$")
        # dpkg-deb sorts the members and, with SOURCE_DATE_EPOCH, dates the archive; the files
        # get the time and mode here, the owner root from --root-owner-group.
        run(dpkg-deb --raw-extract ${package} ${dir}/root)
        run(find ${dir}/root -exec touch --no-dereference --date=@${epoch} {} +)
        run(chmod -R u=rwX,go=rX ${dir}/root)
        run(dpkg-deb --root-owner-group -Zgzip -z9 --build ${dir}/root ${package})
    elseif(name MATCHES "\\.zip$")
        find_program(KAPITAEN_STRIP_NONDETERMINISM strip-nondeterminism)
        if(KAPITAEN_STRIP_NONDETERMINISM)
            # Sorted members, the one time in UTC, and no owner.
            run(${KAPITAEN_STRIP_NONDETERMINISM} --type zip --timestamp ${epoch} ${package})
        else()
            message(WARNING "${name} is left as CPack made it: it needs strip-nondeterminism")
        endif()
    endif()
    file(REMOVE_RECURSE ${dir})
endforeach()

# SHA256SUMS lists every package made in this folder, the earlier runs' too, sorted by name.
set(sums ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
set(entries "")
if(EXISTS ${sums})
    file(STRINGS ${sums} entries)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    string(REPLACE "." "\\." pattern "${name}")
    list(FILTER entries EXCLUDE REGEX "  ${pattern}$")
    file(SHA256 ${package} hash)
    list(APPEND entries "${hash}  ${name}")
endforeach()
list(FILTER entries EXCLUDE REGEX "^$")
set(lines "")
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^[0-9a-f]+  " "" name "${entry}")
    list(APPEND lines "${name}|${entry}")
endforeach()
list(SORT lines)
file(WRITE ${sums} "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[^|]*\\|" "" line "${line}")
    file(APPEND ${sums} "${line}\n")
endforeach()
