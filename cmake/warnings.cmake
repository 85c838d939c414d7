# The warnings of every compile of our sources, errors with KAPITAEN_WERROR. Adds to
# kapitaen_options; defines nothing else.
include_guard(GLOBAL)

if(KAPITAEN_FRONTEND STREQUAL "MSVC")
    set(warnings /W4 /permissive- $<$<BOOL:${KAPITAEN_WERROR}>:/WX>)
elseif(KAPITAEN_FRONTEND MATCHES "GNU|Clang")
    set(warnings
        -Wall
        -Wextra
        -Wpedantic
        -Wconversion
        -Wsign-conversion
        -Wshadow
        -Wold-style-cast
        -Wnon-virtual-dtor
        -Wnull-dereference
        -Wformat=2
        -Wimplicit-fallthrough
        $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond
        -Wlogical-op
        -Wuseless-cast
        -Wtrampolines>
        $<$<BOOL:${KAPITAEN_WERROR}>:-Werror>)
endif()
target_compile_options(kapitaen_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${warnings}>")
unset(warnings)
