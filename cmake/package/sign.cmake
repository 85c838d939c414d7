# CPack's pre-build script for a Windows program: signs the stripped kapitaen.exe in the folder
# that is about to be zipped with an Authenticode signature (osslsigncode 2.5 or newer, SHA-256),
# when the environment names a certificate and its key, both PEM files:
#   KAPITAEN_SIGNING_CERT  the certificate, with the chain up to its root after it
#   KAPITAEN_SIGNING_KEY   its private key, unencrypted
#   KAPITAEN_TIMESTAMP_URL  optional: an RFC 3161 timestamp server, whose timestamp keeps the
#                           signature valid after the certificate expires
#   KAPITAEN_OSSLSIGNCODE   optional: the osslsigncode to sign with, by its path; else the one on
#                           PATH
# The signing time is the packages' time, so that without a timestamp the same commit and
# certificate give the same bytes; a timestamp is an unsigned attribute, so that osslsigncode
# remove-signature gives back the unsigned program, which a rebuild makes, either way. Without a
# certificate and key, the program is left unsigned; with one alone, packaging stops.
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/epoch.cmake)

set(certificate "$ENV{KAPITAEN_SIGNING_CERT}")
set(key "$ENV{KAPITAEN_SIGNING_KEY}")
if(certificate STREQUAL "" AND key STREQUAL "")
    return()
endif()
foreach(variable KAPITAEN_SIGNING_CERT KAPITAEN_SIGNING_KEY)
    if(NOT EXISTS "$ENV{${variable}}" OR IS_DIRECTORY "$ENV{${variable}}")
        message(FATAL_ERROR "${variable} is '$ENV{${variable}}', which is no file: the signature "
                            "needs both KAPITAEN_SIGNING_CERT and KAPITAEN_SIGNING_KEY")
    endif()
endforeach()
if(NOT "$ENV{KAPITAEN_OSSLSIGNCODE}" STREQUAL "")
    set(KAPITAEN_OSSLSIGNCODE "$ENV{KAPITAEN_OSSLSIGNCODE}")
else()
    find_program(KAPITAEN_OSSLSIGNCODE osslsigncode)
endif()
if(NOT KAPITAEN_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing the program needs osslsigncode (Debian: osslsigncode), which is "
                        "not installed")
endif()
# 2.5, the oldest seen here, has every option used below and in the release's checks.
execute_process(COMMAND ${KAPITAEN_OSSLSIGNCODE} --version OUTPUT_VARIABLE said ERROR_VARIABLE said
                RESULT_VARIABLE status)
string(REGEX MATCH "^osslsigncode ([0-9]+\\.[0-9]+)" said "${said}")
if(NOT status EQUAL 0 OR CMAKE_MATCH_1 VERSION_LESS 2.5)
    message(FATAL_ERROR "Signing needs osslsigncode 2.5 or newer, and ${KAPITAEN_OSSLSIGNCODE} is "
                        "'${said}'")
endif()

set(program ${CPACK_TEMPORARY_DIRECTORY}/kapitaen.exe)
if(NOT EXISTS ${program})
    message(FATAL_ERROR "No ${program} to sign")
endif()
kapitaen_epoch(epoch ${CPACK_KAPITAEN_SOURCE_DIR})
set(timestamp "")
if(NOT "$ENV{KAPITAEN_TIMESTAMP_URL}" STREQUAL "")
    if(NOT "$ENV{KAPITAEN_TIMESTAMP_URL}" MATCHES "^https?://[^ ]+$")
        message(FATAL_ERROR "KAPITAEN_TIMESTAMP_URL is '$ENV{KAPITAEN_TIMESTAMP_URL}', which is no "
                            "http:// or https:// address of a timestamp server")
    endif()
    set(timestamp -ts $ENV{KAPITAEN_TIMESTAMP_URL})
endif()
file(REMOVE ${program}.signed)
execute_process(
    COMMAND ${KAPITAEN_OSSLSIGNCODE} sign -certs ${certificate} -key ${key} -h sha256 -n kapitaen
            -st ${epoch} ${timestamp} -in ${program} -out ${program}.signed OUTPUT_VARIABLE output
    ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${program}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${program}: ${status}\n${output}")
endif()
file(RENAME ${program}.signed ${program})
if(timestamp)
    message(STATUS "Signed kapitaen.exe with ${certificate}, timestamped by "
                   "$ENV{KAPITAEN_TIMESTAMP_URL}")
else()
    message(STATUS "Signed kapitaen.exe with ${certificate}")
endif()
