# Reads the record of what went into the program's link (cmake/link-record.cmake), and tells
# which Debian packages those files came from. Defines:
#   kapitaen_static_inputs(<result> <record> <build dir>)
#       sets <result> to the object files and static libraries of the link that came from
#       outside <build dir>, that is from the toolchain, each once, as its real path
#   kapitaen_debian_package(<result> <file>)
#       sets <result> to the Debian package that holds <file> (a real path, which dpkg may know
#       under /usr, where / is merged with /usr), or stops: a file of no known package has no
#       known licence
include_guard(GLOBAL)

function(kapitaen_debian_package result input)
    find_program(KAPITAEN_DPKG_QUERY dpkg-query)
    if(NOT KAPITAEN_DPKG_QUERY)
        message(FATAL_ERROR "The program links ${input}, and this system has no dpkg to tell "
                            "which package it comes from, whose licence the package must carry")
    endif()
    set(owner "")
    foreach(path "${input}" "/usr${input}")
        if(NOT owner)
            execute_process(COMMAND ${KAPITAEN_DPKG_QUERY} --search "${path}" OUTPUT_VARIABLE owner
                            ERROR_QUIET)
        endif()
    endforeach()
    # "package[:architecture]: path", one line for each package that holds the path.
    if(NOT owner MATCHES "^([^:, \n]+)[^\n]*: ")
        message(FATAL_ERROR "No Debian package holds ${input}, which the program links, so its "
                            "licence is unknown")
    endif()
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(kapitaen_static_inputs result record build)
    if(NOT EXISTS "${record}")
        message(FATAL_ERROR "No record of the program's link at ${record}: build the program first")
    endif()
    set(inputs "")
    if(record MATCHES "\\.tar$")
        # A reproduction archive holds each input under <archive name>/<its absolute path>.
        find_program(KAPITAEN_TAR NAMES gtar tar)
        execute_process(COMMAND ${KAPITAEN_TAR} --list --file=${record} OUTPUT_VARIABLE listing
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "tar --list --file=${record} failed: ${status}")
        endif()
        string(REGEX MATCHALL "[^\n]+" members "${listing}")
        foreach(member IN LISTS members)
            if(member MATCHES "^[^/]+(/.+)$")
                list(APPEND inputs "${CMAKE_MATCH_1}")
            endif()
        endforeach()
    else()
        # A dependency file: "program: input input ...", an escaped blank inside a path.
        file(READ "${record}" text)
        string(REPLACE "\\ " "<blank>" text "${text}")
        string(REPLACE "\\\n" " " text "${text}")
        string(REGEX REPLACE "\n.*" "" text "${text}")
        if(text MATCHES "^[^:]*:(.*)$")
            set(text "${CMAKE_MATCH_1}")
        endif()
        string(REGEX MATCHALL "[^ \t]+" words "${text}")
        foreach(word IN LISTS words)
            string(REPLACE "<blank>" " " input "${word}")
            list(APPEND inputs "${input}")
        endforeach()
    endif()

    file(REAL_PATH "${build}" build)
    set(static "")
    foreach(input IN LISTS inputs)
        if(NOT input MATCHES "\\.(a|o|obj|lib)$")
            continue()
        endif()
        file(REAL_PATH "${input}" input BASE_DIRECTORY "${build}")
        string(FIND "${input}" "${build}/" at)
        if(NOT at EQUAL 0)
            list(APPEND static "${input}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES static)
    if(NOT static)
        message(FATAL_ERROR "${record} names no library of the toolchain")
    endif()
    set(${result} "${static}" PARENT_SCOPE)
endfunction()
