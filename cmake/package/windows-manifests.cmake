# The manifests with which winget and Scoop install a release's Windows ZIP as a portable program,
# run as `kapitaen`. Defines:
#   kapitaen_windows_manifests(<files> <folder> ZIP <zip> REPOSITORY <owner>/<name>)
#       writes into <folder>, and sets <files> to the paths of, the winget manifest set of <owner>.kapitaen (its version, installer
#       and default locale manifests) and the Scoop manifest kapitaen.json. The download address
#       is that of the ZIP in the GitHub release of the tag v<version> of REPOSITORY; the hash is
#       that of <zip> as it is; the name, version, licence, publisher and summary are those of
#       its SBOM, <zip>.spdx.json. Manifest version 1.6.0 is the newest that the winget of
#       Windows Server 2025 (1.6) reads.
#   kapitaen_github_owner(<result> <owner>/<name>)
#       sets <result> to the owner of a GitHub repository, and stops on what is not one, or on an
#       owner too long for a winget package identifier
#   KAPITAEN_WINGET_MANIFEST_VERSION  that version
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/sbom.cmake)
set(KAPITAEN_WINGET_MANIFEST_VERSION 1.6.0)

# A YAML scalar of <text>, single-quoted: nothing in it is read as YAML, a quote is doubled.
function(kapitaen_yaml_string result text)
    string(REPLACE "'" "''" text "${text}")
    set(${result} "'${text}'" PARENT_SCOPE)
endfunction()

# Writes the winget manifest <file> of <type>, from pairs of a key and a value (a value that
# begins with a line end is a block, written as it stands).
function(kapitaen_winget_manifest file type)
    set(schema "https://aka.ms/winget-manifest.${type}.${KAPITAEN_WINGET_MANIFEST_VERSION}")
    set(text "# yaml-language-server: $schema=${schema}.schema.json\n")
    set(pairs ${ARGN} ManifestType ${type} ManifestVersion ${KAPITAEN_WINGET_MANIFEST_VERSION})
    while(pairs)
        list(POP_FRONT pairs key value)
        if(value MATCHES "^\n")
            string(APPEND text "${key}:${value}")
        else()
            kapitaen_yaml_string(value "${value}")
            string(APPEND text "${key}: ${value}\n")
        endif()
    endwhile()
    file(WRITE "${file}" "${text}")
endfunction()

function(kapitaen_github_owner result repository)
    if(NOT repository MATCHES "^([A-Za-z0-9-]+)/[A-Za-z0-9._-]+$")
        message(FATAL_ERROR "REPOSITORY: '${repository}' is not a GitHub <owner>/<name>")
    endif()
    set(owner ${CMAKE_MATCH_1})
    string(LENGTH "${owner}" length)
    if(length GREATER 32)
        message(FATAL_ERROR "REPOSITORY: the owner '${owner}' is longer than the 32 characters "
                            "that a part of a winget package identifier may have")
    endif()
    set(${result} ${owner} PARENT_SCOPE)
endfunction()

function(kapitaen_windows_manifests files folder)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "ZIP;REPOSITORY" "")
    kapitaen_github_owner(owner "${arg_REPOSITORY}")
    get_filename_component(zip_name "${arg_ZIP}" NAME)
    if(NOT EXISTS "${arg_ZIP}" OR NOT zip_name MATCHES "^(.+)\\.zip$")
        message(FATAL_ERROR "ZIP: '${arg_ZIP}' is no ZIP")
    endif()
    set(top ${CMAKE_MATCH_1}) # CPack's folder at the top of the ZIP
    if(NOT EXISTS "${arg_ZIP}.spdx.json")
        message(FATAL_ERROR "ZIP: '${arg_ZIP}' has no SBOM beside it")
    endif()
    file(READ "${arg_ZIP}.spdx.json" sbom)
    foreach(field name versionInfo licenseDeclared supplier summary)
        string(JSON ${field} ERROR_VARIABLE missing GET "${sbom}" packages 0 ${field})
        if(missing)
            message(FATAL_ERROR "${arg_ZIP}.spdx.json: its program has no ${field}")
        endif()
    endforeach()
    string(REGEX REPLACE "^Organization: " "" publisher "${supplier}")
    set(version ${versionInfo})
    file(SHA256 "${arg_ZIP}" hash)
    string(TOUPPER ${hash} hash)
    set(home https://github.com/${arg_REPOSITORY})
    set(url ${home}/releases/download/v${version}/${zip_name})

    set(id ${owner}.${name})
    set(head PackageIdentifier ${id} PackageVersion ${version})
    kapitaen_winget_manifest(${folder}/${id}.yaml version ${head} DefaultLocale en-US)
    kapitaen_yaml_string(program "${top}\\${name}.exe")
    kapitaen_yaml_string(url_value "${url}")
    set(nested "\n  - RelativeFilePath: ${program}\n    PortableCommandAlias: '${name}'\n")
    set(installers "\n  - Architecture: 'x64'\n    InstallerUrl: ${url_value}\n")
    string(APPEND installers "    InstallerSha256: '${hash}'\n")
    kapitaen_winget_manifest(
        ${folder}/${id}.installer.yaml installer ${head} InstallerType zip NestedInstallerType
        portable NestedInstallerFiles "${nested}" Installers "${installers}")
    kapitaen_winget_manifest(
        ${folder}/${id}.locale.en-US.yaml defaultLocale ${head} PackageLocale en-US Publisher
        ${publisher} PackageName ${name} PackageUrl ${home} License ${licenseDeclared}
        ShortDescription ${summary})

    # Scoop: the same ZIP, and where to look for the next release and its hash.
    string(REPLACE "-${version}" "-$version" next_top "${top}")
    set(json "{}")
    kapitaen_json_set(json "${version}" version)
    kapitaen_json_set(json "${summary}" description)
    kapitaen_json_set(json "${home}" homepage)
    kapitaen_json_set(json "${licenseDeclared}" license)
    kapitaen_json_set(json "${url}" url)
    string(TOLOWER ${hash} hash)
    kapitaen_json_set(json "${hash}" hash)
    kapitaen_json_set(json "${top}" extract_dir)
    kapitaen_json_set(json "${name}.exe" bin)
    string(JSON json SET "${json}" checkver "{}")
    kapitaen_json_set(json "${home}" checkver github)
    string(JSON json SET "${json}" autoupdate "{}")
    kapitaen_json_set(json "${home}/releases/download/v$version/${next_top}.zip" autoupdate url)
    kapitaen_json_set(json "${next_top}" autoupdate extract_dir)
    string(JSON json SET "${json}" autoupdate hash "{}")
    kapitaen_json_set(json "$baseurl/SHA256SUMS" autoupdate hash url)
    file(WRITE ${folder}/${name}.json "${json}\n")
    set(${files} ${folder}/${id}.yaml ${folder}/${id}.installer.yaml
                 ${folder}/${id}.locale.en-US.yaml ${folder}/${name}.json PARENT_SCOPE)
endfunction()
