# Release builds keep only what the program uses: every function and datum gets a section of its
# own, and the linker drops those that nothing refers to (Visual Studio's Release does the same
# with /OPT:REF). Adds to kapitaen_options and kapitaen_link; defines nothing else.
include_guard(GLOBAL)

if(KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    set(release "$<CONFIG:Release,MinSizeRel>")
    target_compile_options(
        kapitaen_options
        INTERFACE "$<$<AND:$<COMPILE_LANGUAGE:CXX>,${release}>:-ffunction-sections;-fdata-sections>"
    )
    if(APPLE)
        target_link_options(kapitaen_link INTERFACE "$<${release}:LINKER:-dead_strip>")
    else()
        target_link_options(kapitaen_link INTERFACE "$<${release}:LINKER:--gc-sections>")
    endif()
    unset(release)
endif()
