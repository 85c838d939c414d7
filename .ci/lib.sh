# shellcheck shell=bash
# Helpers that the gate scripts of .ci/ share, sourced by them: bash, with set -euo pipefail.

# The npm package at the version that .ci/packages pins, as npx takes it.
npm_package() { # package name
    awk -v name="$1" '$1 == "npm" && index($2, name "@") == 1 { print $2 }' .ci/packages
}

# Runs the program tests (the transcript table, lost output, the pipe cases, the Windows
# resources) against a program built elsewhere, in a build folder that fits it: one configured
# already, or else configured now with the preset given; of that build, they need only the
# helpers that they run beside the program. The folder is pointed at the program for the tests alone,
# and back at its own after them.
check_program() { # program, build folder, preset for a folder not yet configured
    local status=0
    if [ ! -f "$2/CMakeCache.txt" ]; then
        cmake --preset "${3:?"check_program: $2 is not configured, and no preset was given"}" \
            -B "$2" >/dev/null
    fi
    cmake --build "$2" --target program_test_helpers >/dev/null
    cmake "$2" -DKAPITAEN_TEST_PROGRAM="$1" >/dev/null
    ctest --test-dir "$2" -L program --output-on-failure --no-tests=error --timeout 300 \
        --parallel "$(nproc)" || status=$?
    cmake "$2" -DKAPITAEN_TEST_PROGRAM= >/dev/null
    return $status
}

# Unpacks a tarball or a ZIP, with CMake's tar, into a folder that it makes.
unpack() { # archive, folder
    mkdir -p "$2"
    cmake -E chdir "$2" cmake -E tar xf "$(realpath "$1")"
}

# Runs a command with its output in a log, which is shown only if the command fails.
logged() { # log file, command...
    local log=$1
    shift
    "$@" >"$log" 2>&1 || {
        cat "$log"
        echo "failed: $*"
        return 1
    }
}

# Runs a command that must fail, saying the text given (in which any run of blanks and line ends
# stands for one blank).
expect_failure() { # what it must say, command...
    local said=$1 out status=0
    shift
    out=$("$@" 2>&1) || status=$?
    if [ $status = 0 ] || ! tr -s ' \n' ' ' <<<"$out" | grep -q -- "$said"; then
        printf '%s\n' "$out"
        echo "expected to fail, saying: $said"
        return 1
    fi
}
