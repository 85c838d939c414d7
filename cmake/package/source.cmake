# Writes the source package: the files of the last commit, as committed (git archive, with the
# line ends that .gitattributes gives and no local conversion), and that commit's time in a file
# SOURCE_DATE_EPOCH, so that a tree unpacked from it builds and packages the same bytes without
# git. Uncommitted changes stay out, and a warning names them. Without git (a tree unpacked from
# this very package) it holds every file but those of a build tree, which holds a CMakeCache.txt
# or a CMakeFiles folder.
# Its SHA-256 goes into SHA256SUMS beside it. Run with cmake -P and these definitions:
#   SOURCE_DIR  the tree to package
#   PACKAGE     the package to write, named <top>.tar.gz, where <top> is its one top folder
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/epoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/normalise.cmake)

foreach(variable SOURCE_DIR PACKAGE)
    if(NOT ${variable})
        message(FATAL_ERROR "source.cmake needs -D${variable}")
    endif()
endforeach()
get_filename_component(name ${PACKAGE} NAME)
get_filename_component(folder ${PACKAGE} DIRECTORY)
if(NOT name MATCHES "^(.+)\\.tar\\.gz$")
    message(FATAL_ERROR "PACKAGE: '${PACKAGE}' is not named <top folder>.tar.gz")
endif()
set(top ${CMAKE_MATCH_1})

kapitaen_epoch(epoch ${SOURCE_DIR})
set(work ${folder}/_source)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/${top})

kapitaen_uncommitted(changes ${SOURCE_DIR})
if(changes)
    message(WARNING "The source package holds the last commit, without these uncommitted "
                    "changes in ${SOURCE_DIR}:\n${changes}")
endif()
kapitaen_in_git(git ${SOURCE_DIR})
if(git)
    kapitaen_gnu_tar(tar "Writing ${PACKAGE}")
    kapitaen_git(ignored ${SOURCE_DIR} -c core.autocrlf=false -c core.eol=lf archive --format=tar
                 --output=${work}/commit.tar HEAD)
    kapitaen_run(${tar} --extract --file=${work}/commit.tar --directory=${work}/${top})
    file(REMOVE ${work}/commit.tar)
else()
    # A build tree holds a CMakeCache.txt once configured, and a CMakeFiles folder from the
    # start, as when another preset is configured beside this.
    file(GLOB_RECURSE found LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
    set(trees "")
    foreach(path IN LISTS found)
        if(path MATCHES "^(.+)/(CMakeCache\\.txt|CMakeFiles)$")
            list(APPEND trees "${CMAKE_MATCH_1}/")
        endif()
    endforeach()
    foreach(path IN LISTS found)
        set(kept YES)
        foreach(tree IN LISTS trees)
            string(FIND "${path}/" "${tree}" at)
            if(at EQUAL 0)
                set(kept NO)
                break()
            endif()
        endforeach()
        if(kept AND NOT IS_DIRECTORY ${SOURCE_DIR}/${path})
            get_filename_component(into ${work}/${top}/${path} DIRECTORY)
            file(COPY ${SOURCE_DIR}/${path} DESTINATION ${into})
        endif()
    endforeach()
endif()
kapitaen_expect_contents(${work}/${top} "Gathering the sources of ${SOURCE_DIR}")
file(WRITE ${work}/${top}/SOURCE_DATE_EPOCH "${epoch}\n")
kapitaen_write_tarball(${PACKAGE} ${work} ${top} ${epoch})
file(REMOVE_RECURSE ${work})
kapitaen_update_sums(${folder}/SHA256SUMS ${PACKAGE})
