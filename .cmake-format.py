# How cmake-format lays out every CMake file: the width and indent of the rest of the code, and
# comments left as they are written.
with section("format"):
    line_width = 100
    tab_size = 4

with section("markup"):
    enable_markup = False
