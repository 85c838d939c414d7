# Rewrites packages so that the same files give the same bytes, whoever packs them, wherever and
# whenever: members in one order, one time, owner root, and modes 644 and 755. Every step checks
# its result, and a failed one stops with a message. Defines:
#   kapitaen_write_tarball(<package> <dir> <top> <epoch>)
#       writes the folder <top> inside <dir> as the gzipped tarball <package>
#   kapitaen_normalise_tarball(<package> <top> <epoch> <work dir>)
#   kapitaen_normalise_deb(<package> <epoch> <work dir>)
#   kapitaen_normalise_zip(<package> <epoch>)
#       rewrite a package made by CPack in place; <top> is the tarball's one top folder
#   kapitaen_gnu_tar(<result> [<what needs it>]), kapitaen_run(<command>...),
#   kapitaen_expect_contents(<dir> <what>)
#       the helpers of these, for other scripts that pack (see each)
#   kapitaen_update_sums(<SHA256SUMS> <package>...)
#       puts the packages' SHA-256s into the file, keeping the other packages' lines, sorted by
#       name, under the lock .SHA256SUMS.lock beside it
include_guard(GLOBAL)

# Runs a command and stops with its status when it fails.
function(kapitaen_run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        list(JOIN ARGN " " shown)
        message(FATAL_ERROR "${shown}: ${status}")
    endif()
endfunction()

# GNU tar, where gzip is there too, or "" where not; given what needs them, stops instead of
# giving "". GNU tar can sort the members and set their owner, and it reads any path as bytes,
# whatever the locale, where CMake's own tar extracts nothing from a path that the locale cannot
# spell.
function(kapitaen_gnu_tar result)
    find_program(KAPITAEN_TAR NAMES gtar tar)
    find_program(KAPITAEN_GZIP gzip)
    execute_process(COMMAND ${KAPITAEN_TAR} --version OUTPUT_VARIABLE version)
    if(version MATCHES "GNU tar" AND KAPITAEN_GZIP)
        set(${result} ${KAPITAEN_TAR} PARENT_SCOPE)
    elseif(ARGN)
        message(FATAL_ERROR "${ARGN} needs GNU tar (as gtar or tar) and gzip")
    else()
        set(${result} "" PARENT_SCOPE)
    endif()
endfunction()

# Stops unless the folder holds something.
function(kapitaen_expect_contents dir what)
    file(GLOB contents ${dir}/*)
    if(NOT contents)
        message(FATAL_ERROR "${what} gave nothing in ${dir}")
    endif()
endfunction()

function(kapitaen_write_tarball package dir top epoch)
    kapitaen_gnu_tar(tar "Writing ${package}")
    kapitaen_expect_contents(${dir}/${top} "The folder to pack")
    # The same order in any locale, the same times in any zone.
    set(create
        ${CMAKE_COMMAND}
        -E
        env
        LC_ALL=C
        TZ=UTC
        ${tar}
        --create
        --file=${package}.tar
        --directory=${dir}
        --format=gnu
        --sort=name
        --owner=0
        --group=0
        --numeric-owner
        --mtime=@${epoch}
        --mode=u=rwX,go=rX
        ${top})
    # FUSE (disorderfs, which shuffles a rebuild's file order) keeps a file's attributes for up to
    # a second, so tar can see a folder just written change as it reads it, and exit with 1: once
    # more, once that has passed. Nothing else writes this folder.
    execute_process(COMMAND ${create} RESULT_VARIABLE status ERROR_VARIABLE said)
    if(status EQUAL 1 AND said MATCHES "file changed as we read it")
        message(STATUS "tar saw the folder change as it read it; packing it again:\n${said}")
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
        file(REMOVE ${package}.tar)
        kapitaen_run(${create})
    elseif(NOT status EQUAL 0)
        list(JOIN create " " shown)
        message(FATAL_ERROR "${shown}: ${status}\n${said}")
    elseif(said)
        message(STATUS "${said}")
    endif()
    kapitaen_run(${KAPITAEN_GZIP} -9nf ${package}.tar)
    file(RENAME ${package}.tar.gz ${package})
endfunction()

function(kapitaen_normalise_tarball package top epoch work)
    kapitaen_gnu_tar(tar "${package}, to be the same bytes for the same commit,")
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    kapitaen_run(${tar} --extract --file=${package} --directory=${work})
    kapitaen_expect_contents(${work}/${top} "Unpacking ${package}")
    kapitaen_write_tarball(${package} ${work} ${top} ${epoch})
    file(REMOVE_RECURSE ${work})
endfunction()

function(kapitaen_normalise_deb package epoch work)
    # dpkg-deb sorts the members and, with SOURCE_DATE_EPOCH, dates the archive; the files get
    # the time and mode here, the owner root from --root-owner-group.
    file(REMOVE_RECURSE ${work})
    file(MAKE_DIRECTORY ${work})
    kapitaen_run(dpkg-deb --raw-extract ${package} ${work}/root)
    kapitaen_expect_contents(${work}/root/DEBIAN "Unpacking ${package}")
    kapitaen_run(find ${work}/root -exec touch --no-dereference --date=@${epoch} {} +)
    kapitaen_run(chmod -R u=rwX,go=rX ${work}/root)
    kapitaen_run(${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch} LC_ALL=C dpkg-deb
                 --root-owner-group -Zgzip -z9 --build ${work}/root ${package})
    file(REMOVE_RECURSE ${work})
endfunction()

function(kapitaen_normalise_zip package epoch)
    find_program(KAPITAEN_STRIP_NONDETERMINISM strip-nondeterminism)
    if(NOT KAPITAEN_STRIP_NONDETERMINISM AND CMAKE_HOST_WIN32)
        # As the release's Windows job leaves it: its gathering normalises it on Linux.
        message(STATUS "${package} is left as CPack made it: Windows has no strip-nondeterminism")
        return()
    elseif(NOT KAPITAEN_STRIP_NONDETERMINISM)
        message(FATAL_ERROR "${package}, to be the same bytes for the same commit, needs "
                            "strip-nondeterminism")
    endif()
    # Sorted members, the one time in UTC, and no owner.
    kapitaen_run(${CMAKE_COMMAND} -E env TZ=UTC ${KAPITAEN_STRIP_NONDETERMINISM} --type zip
                 --timestamp ${epoch} ${package})
endfunction()

function(kapitaen_update_sums sums)
    # One writer at a time: the package and source_package targets run side by side. The lock is
    # a hidden file beside it.
    get_filename_component(folder ${sums} DIRECTORY)
    file(LOCK ${folder}/.SHA256SUMS.lock GUARD FUNCTION)
    set(entries "")
    if(EXISTS ${sums})
        file(STRINGS ${sums} entries)
    endif()
    foreach(package IN LISTS ARGN)
        get_filename_component(name ${package} NAME)
        string(REPLACE "." "\\." pattern "${name}")
        list(FILTER entries EXCLUDE REGEX "  ${pattern}$")
        file(SHA256 ${package} hash)
        list(APPEND entries "${hash}  ${name}")
    endforeach()
    # Sorted by name: each line is prefixed with its name for the sort, which is taken off again.
    set(lines "")
    foreach(entry IN LISTS entries)
        string(REGEX REPLACE "^[0-9a-f]+  " "" name "${entry}")
        list(APPEND lines "${name}|${entry}")
    endforeach()
    list(SORT lines)
    set(text "")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[^|]*\\|" "" line "${line}")
        string(APPEND text "${line}\n")
    endforeach()
    file(WRITE ${sums} "${text}")
endfunction()
