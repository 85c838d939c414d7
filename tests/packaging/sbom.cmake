# Checks a package's SBOM against what SPDX 2.3 requires of a document, its packages, files and
# relationships, and against what the package is made of: with RECORD, every Debian package that
# holds a file of the link is named with its exact version, architecture and package URL, as
# statically linked into the program; with DEB, every package that the .deb depends on is named
# as a dependency. Run with cmake -P and these definitions:
#   SBOM       the SBOM, <package>.spdx.json
#   RECORD     the record of the link (cmake/link-record.cmake), and BUILD_DIR its build folder
#   DEB        the Debian package that the SBOM describes
#   BREAK      for the tests of this check: spoil the SBOM first, by removing its first field
#              (field) or the first library of its link (library)
cmake_minimum_required(VERSION 3.21)
include(${CMAKE_CURRENT_LIST_DIR}/../failures.cmake)
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
include(${source}/cmake/package/link-inputs.cmake)

if(NOT EXISTS "${SBOM}")
    message(FATAL_ERROR "No SBOM at '${SBOM}'")
endif()
file(READ "${SBOM}" json)
if(BREAK STREQUAL "field")
    string(JSON json REMOVE "${json}" spdxVersion)
elseif(BREAK STREQUAL "library")
    string(JSON json REMOVE "${json}" packages 1)
elseif(BREAK)
    message(FATAL_ERROR "BREAK: '${BREAK}' is neither field nor library")
endif()

# The string at <key>..., which must be there and match <pattern>.
function(need result pattern)
    string(
        JSON
        value
        ERROR_VARIABLE
        missing
        GET
        "${json}"
        ${ARGN})
    list(JOIN ARGN "." where)
    if(missing)
        kapitaen_failure("${where} is missing")
    elseif(NOT value MATCHES "${pattern}")
        kapitaen_failure("${where} is '${value}', which does not match ${pattern}")
    endif()
    set(${result}
        "${value}"
        PARENT_SCOPE)
endfunction()
# The indices of the array at <key>..., none where there is no array.
function(indices result)
    string(
        JSON
        length ERROR_VARIABLE missing
        LENGTH "${json}" ${ARGN})
    set(list "")
    if(NOT missing AND length GREATER 0)
        math(EXPR last "${length} - 1")
        foreach(index RANGE ${last})
            list(APPEND list ${index})
        endforeach()
    endif()
    set(${result}
        "${list}"
        PARENT_SCOPE)
endfunction()

# The document.
set(id "^SPDXRef-[A-Za-z0-9.-]+$")
set(license "^(NOASSERTION|NONE|[A-Za-z0-9.+ ()-]+)$")
need(version "^SPDX-2\\.3$" spdxVersion)
need(data "^CC0-1\\.0$" dataLicense)
need(document "^SPDXRef-DOCUMENT$" SPDXID)
need(name "." name)
need(namespace "^https?://[^#]+$" documentNamespace)
need(created "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z$"
     creationInfo created)
indices(creators creationInfo creators)
if(NOT creators)
    kapitaen_failure("creationInfo.creators is empty")
endif()
foreach(index IN LISTS creators)
    need(creator "^(Person|Organization|Tool): ." creationInfo creators ${index})
endforeach()

# Its packages and files, each with an identifier of its own.
set(ids SPDXRef-DOCUMENT)
set(named "")
indices(packages packages)
foreach(index IN LISTS packages)
    need(element "${id}" packages ${index} SPDXID)
    need(package "." packages ${index} name)
    need(location "." packages ${index} downloadLocation)
    string(
        JSON
        analyzed
        ERROR_VARIABLE
        none
        GET
        "${json}"
        packages
        ${index}
        filesAnalyzed)
    if(NOT analyzed STREQUAL "OFF")
        need(code "^[0-9a-f]+$" packages ${index} packageVerificationCode
             packageVerificationCodeValue)
    endif()
    foreach(field licenseConcluded licenseDeclared)
        string(
            JSON
            value
            ERROR_VARIABLE
            none
            GET
            "${json}"
            packages
            ${index}
            ${field})
        if(NOT none)
            need(value "${license}" packages ${index} ${field})
        endif()
    endforeach()
    string(
        JSON
        purl
        ERROR_VARIABLE
        none
        GET
        "${json}"
        packages
        ${index}
        externalRefs
        0
        referenceLocator)
    string(
        JSON
        version
        ERROR_VARIABLE
        none
        GET
        "${json}"
        packages
        ${index}
        versionInfo)
    list(APPEND named "${package}|${element}|${version}|${purl}")
    list(APPEND ids "${element}")
endforeach()
indices(files files)
foreach(index IN LISTS files)
    need(element "${id}" files ${index} SPDXID)
    need(file "." files ${index} fileName)
    string(
        JSON
        sums
        ERROR_VARIABLE
        none
        GET
        "${json}"
        files
        ${index}
        checksums)
    if(NOT sums MATCHES "\"SHA1\"")
        kapitaen_failure("files.${index} has no SHA1 checksum")
    endif()
    list(APPEND ids "${element}")
endforeach()
list(LENGTH ids all)
list(REMOVE_DUPLICATES ids)
list(LENGTH ids unique)
if(NOT all EQUAL unique)
    kapitaen_failure("two elements share an SPDXID")
endif()

# Its relationships, between elements that it defines; one says what the document describes.
set(links "")
set(targets "")
indices(relationships relationships)
foreach(index IN LISTS relationships)
    need(from "${id}" relationships ${index} spdxElementId)
    need(type "^[A-Z_]+$" relationships ${index} relationshipType)
    need(to "${id}" relationships ${index} relatedSpdxElement)
    foreach(end "${from}" "${to}")
        if(NOT end IN_LIST ids)
            kapitaen_failure("relationships.${index} names ${end}, which is not defined")
        endif()
    endforeach()
    list(APPEND links "${from} ${type} ${to}")
    list(APPEND targets "${type} ${to}")
endforeach()
if(NOT links MATCHES "(^|;)SPDXRef-DOCUMENT DESCRIBES SPDXRef-")
    kapitaen_failure("no relationship says what the document DESCRIBES")
endif()

# The Debian package <name>, with its version (or any) and package URL, and a relationship of
# <type> to it.
function(names name version architecture type)
    foreach(entry IN LISTS named)
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 package)
        list(GET entry 1 element)
        list(GET entry 2 known)
        list(GET entry 3 purl)
        if(NOT package STREQUAL name)
            continue()
        endif()
        # The package URL, as a pattern: its version escaped, and that escaped for a pattern.
        string(REPLACE "+" "%2B" escaped "${version}")
        set(expected "pkg:deb/debian/${name}")
        if(version)
            string(APPEND expected "@${escaped}")
        endif()
        string(APPEND expected "?arch=${architecture}&")
        string(FIND "${purl}&" "${expected}" at)
        if(version AND NOT known STREQUAL version)
            kapitaen_failure("${name} is named at ${known}, not at ${version}")
        elseif(NOT at EQUAL 0)
            kapitaen_failure("${name} has the package URL '${purl}', not ${expected}...")
        elseif(NOT "${type} ${element}" IN_LIST targets)
            kapitaen_failure("nothing has a ${type} relationship to ${name}")
        endif()
        return()
    endforeach()
    kapitaen_failure("${name} ${version} is not named")
endfunction()

if(RECORD)
    kapitaen_static_inputs(inputs "${RECORD}" "${BUILD_DIR}")
    set(checked "")
    foreach(input IN LISTS inputs)
        kapitaen_debian_package(package "${input}")
        if(package IN_LIST checked)
            continue()
        endif()
        list(APPEND checked ${package})
        execute_process(
            COMMAND ${KAPITAEN_DPKG_QUERY} --show "--showformat=\${Version} \${Architecture}"
                    ${package} OUTPUT_VARIABLE fields)
        string(REPLACE " " ";" fields "${fields}")
        names(${package} ${fields} STATIC_LINK)
    endforeach()
endif()
if(DEB)
    execute_process(COMMAND dpkg-deb --field "${DEB}" Depends OUTPUT_VARIABLE depends)
    execute_process(
        COMMAND dpkg-deb --field "${DEB}" Architecture
        OUTPUT_VARIABLE architecture
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    # "name (constraint), name | other, ...": every name, alternatives too.
    string(REGEX REPLACE "[,|]" ";" dependencies "${depends}")
    foreach(dependency IN LISTS dependencies)
        string(STRIP "${dependency}" dependency)
        string(REGEX MATCH "^[a-z0-9][a-z0-9.+-]+" dependency "${dependency}")
        names(${dependency} "" ${architecture} DEPENDS_ON)
    endforeach()
endif()

kapitaen_stop_on_failures("${SBOM} is not a sound SPDX 2.3 SBOM of its package")
list(LENGTH named count)
message(STATUS "${SBOM}: sound SPDX 2.3, naming ${count} packages")
