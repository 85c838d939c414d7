# The link of the program writes down what went into it, so that the package of a program with a
# static runtime can carry the licence of every library linked in (cmake/package/notices.cmake),
# and a test can check that it does: GNU ld and LLVM's ELF linker list their inputs in a
# dependency file; LLVM's linker for MinGW-w64 writes none, and its reproduction archive, which
# holds every input, serves instead. Visual Studio's static runtime needs no notice under its
# licence, and a shared runtime is the system's. Defines:
#   KAPITAEN_LINK_RECORD  that record, or "" where there is none
include_guard(GLOBAL)
set(KAPITAEN_LINK_RECORD "")

if(KAPITAEN_FRONTEND MATCHES "GNU|Clang" AND KAPITAEN_RUNTIME MATCHES "^static")
    kapitaen_probe_builds(KAPITAEN_LINK_LISTS_INPUTS LINK "" "LINKER:--dependency-file=probe.d")
    if(KAPITAEN_LINK_LISTS_INPUTS)
        set(KAPITAEN_LINK_RECORD ${PROJECT_BINARY_DIR}/kapitaen.inputs.d)
        target_link_options(kapitaen PRIVATE LINKER:--dependency-file=${KAPITAEN_LINK_RECORD})
    else()
        kapitaen_probe_builds(KAPITAEN_LINK_REPRODUCES LINK "" "LINKER:--reproduce=probe.tar")
        if(KAPITAEN_LINK_REPRODUCES)
            set(KAPITAEN_LINK_RECORD ${PROJECT_BINARY_DIR}/kapitaen.inputs.tar)
            target_link_options(kapitaen PRIVATE LINKER:--reproduce=${KAPITAEN_LINK_RECORD})
        else()
            message(STATUS "The linker writes no record of its inputs: the packages cannot "
                           "name the licences of the runtime libraries that the program links")
        endif()
    endif()
    set_property(TARGET kapitaen APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${KAPITAEN_LINK_RECORD})
endif()
