# How cmake-format lays out every CMake file: the width and indent of the rest of the code, long
# argument lists wrapped rather than one a line, and comments left as they are written.
with section("format"):
    line_width = 100
    tab_size = 4
    max_pargs_hwrap = 16
    max_subgroups_hwrap = 4

with section("markup"):
    enable_markup = False
