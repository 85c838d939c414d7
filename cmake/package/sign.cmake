# CPack's pre-build script for a Windows program: signs the stripped kapitaen.exe in the folder
# that is about to be zipped with an Authenticode signature (osslsigncode 2.5 or newer, SHA-256),
# when the environment names a certificate and its key, both PEM files:
#   KAPITAEN_SIGNING_CERT  the certificate, with the chain up to its root after it
#   KAPITAEN_SIGNING_KEY   its private key, unencrypted
#   KAPITAEN_TIMESTAMP_URL  optional: an RFC 3161 timestamp server, whose timestamp keeps the
#                           signature valid after the certificate expires
#   KAPITAEN_OSSLSIGNCODE   optional: the osslsigncode to sign with, by its path; else the one on
#                           PATH
#   KAPITAEN_SIGNATURE_OUT  optional: where to write the signature, detached, once it is made
# Or, with no key, it attaches a signature made before:
#   KAPITAEN_SIGNATURE     a detached signature of this program (osslsigncode
#                          extract-signature of a signed one), which must be one of this program:
#                          a rebuild of a signed release so gives the release's bytes without its
#                          key. Packaging waits up to 20 minutes for it, where the build that
#                          signs (KAPITAEN_SIGNATURE_OUT) runs beside
# The signing time is the packages' time, so that without a timestamp the same commit and
# certificate give the same bytes; a timestamp is an unsigned attribute, so that osslsigncode
# remove-signature gives back the unsigned program, which a rebuild makes, either way. With none
# of them, the program is left unsigned; with a certificate or a key alone, packaging stops.
include(${CPACK_KAPITAEN_SOURCE_DIR}/cmake/package/epoch.cmake)

set(certificate "$ENV{KAPITAEN_SIGNING_CERT}")
set(key "$ENV{KAPITAEN_SIGNING_KEY}")
set(signature "$ENV{KAPITAEN_SIGNATURE}")
if(certificate STREQUAL "" AND key STREQUAL "" AND signature STREQUAL "")
    return()
endif()
if(key STREQUAL "" AND NOT signature STREQUAL "")
    set(given KAPITAEN_SIGNATURE)
    foreach(waited RANGE 1200)
        if(EXISTS "${signature}")
            break()
        elseif(waited EQUAL 0)
            message(STATUS "Waiting for the signature ${signature}")
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
    endforeach()
else()
    set(given KAPITAEN_SIGNING_CERT KAPITAEN_SIGNING_KEY)
endif()
foreach(variable IN LISTS given)
    if(NOT EXISTS "$ENV{${variable}}" OR IS_DIRECTORY "$ENV{${variable}}")
        message(
            FATAL_ERROR
                "${variable} is '$ENV{${variable}}', which is no file: the signature "
                "needs KAPITAEN_SIGNING_CERT and KAPITAEN_SIGNING_KEY to sign, or "
                "KAPITAEN_SIGNATURE to attach")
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
file(REMOVE ${program}.signed)
if(key STREQUAL "")
    # That the signature is of this program: the digest that it signed is the one computed over
    # the program, which holds at any date. Neither attach-signature's verdict nor verify's says
    # that alone: both fail too where the certificate is not trusted, or not valid at the time of
    # the check, as under a rebuild's later clock.
    execute_process(COMMAND ${KAPITAEN_OSSLSIGNCODE} attach-signature -sigin ${signature} -in
                            ${program} -out ${program}.signed OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${KAPITAEN_OSSLSIGNCODE} verify -in ${program}.signed
                    OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX MATCH "Current message digest *: *([0-9A-F]+)" current "${output}")
    set(current "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Calculated message digest *: *([0-9A-F]+)" calculated "${output}")
    set(calculated "${CMAKE_MATCH_1}")
    if(current STREQUAL "" OR NOT current STREQUAL calculated)
        file(REMOVE ${program}.signed)
        message(FATAL_ERROR "The signature ${signature} is not one of ${program}:\n${output}")
    endif()
    file(RENAME ${program}.signed ${program})
    message(STATUS "Attached the signature ${signature} to kapitaen.exe")
    return()
endif()
kapitaen_epoch(epoch ${CPACK_KAPITAEN_SOURCE_DIR})
set(timestamp "")
if(NOT "$ENV{KAPITAEN_TIMESTAMP_URL}" STREQUAL "")
    if(NOT "$ENV{KAPITAEN_TIMESTAMP_URL}" MATCHES "^https?://[^ \t\r\n]+$")
        message(FATAL_ERROR "KAPITAEN_TIMESTAMP_URL is '$ENV{KAPITAEN_TIMESTAMP_URL}', which is no "
                            "http:// or https:// address of a timestamp server")
    endif()
    set(timestamp -ts $ENV{KAPITAEN_TIMESTAMP_URL})
endif()
execute_process(
    COMMAND ${KAPITAEN_OSSLSIGNCODE} sign -certs ${certificate} -key ${key} -h sha256 -n kapitaen
            -st ${epoch} ${timestamp} -in ${program} -out ${program}.signed OUTPUT_VARIABLE output
    ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE ${program}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${program}: ${status}\n${output}")
endif()
file(RENAME ${program}.signed ${program})
set(detached "$ENV{KAPITAEN_SIGNATURE_OUT}")
if(NOT detached STREQUAL "")
    # Whole or not at all: a rebuild waits for it.
    file(REMOVE ${detached}.partial)
    execute_process(COMMAND ${KAPITAEN_OSSLSIGNCODE} extract-signature -in ${program} -out
                            ${detached}.partial OUTPUT_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "osslsigncode could not write the signature to ${detached}")
    endif()
    file(RENAME ${detached}.partial ${detached})
endif()
if(timestamp)
    message(STATUS "Signed kapitaen.exe with ${certificate}, timestamped by "
                   "$ENV{KAPITAEN_TIMESTAMP_URL}")
else()
    message(STATUS "Signed kapitaen.exe with ${certificate}")
endif()
