# shellcheck shell=bash
# Helpers that the gate scripts of .ci/ share, sourced by them: bash, with set -euo pipefail.

# ctest's arguments that leave out the tests labelled package, which pack a package of their own:
# for a run whose package is made and checked otherwise (.ci/make-packages --check, the rebuild
# of a release); and also those labelled program, for a build whose program they test in its
# package instead (.ci/check-package).
# shellcheck disable=SC2034 # used by the scripts that source this file
without_package_tests=(--label-exclude '^package$')
# shellcheck disable=SC2034
without_package_or_program_tests=(--label-exclude '^(package|program)$')

# The npm package at the version that .ci/packages pins, as npx takes it.
npm_package() { # package name
    awk -v name="$1" '$1 == "npm" && index($2, name "@") == 1 { print $2 }' .ci/packages
}

# The file name of the ZIP that the job of release.yml makes, as packaging/manifest names it.
release_zip() { # job
    local listed
    listed=$(bash .ci/make-packages --release "$1" --files)
    listed=$(grep '\.zip$' <<<"$listed" | sed -n 1p)
    echo "${listed##*/}"
}

# The release jobs that packaging/manifest names, one line.
release_jobs() {
    awk '!/^#/ && NF == 6 && $6 != "-" && !seen[$6]++ { printf "%s%s", sep, $6; sep = " " }' \
        packaging/manifest
}

# Stops the script SCRIPT, naming the jobs, unless JOB is a release job.
need_release_job() { # script, job
    [[ " $(release_jobs) " == *" $2 "* ]] || {
        echo "$1: no release job '$2'; packaging/manifest's are: $(release_jobs)" >&2
        exit 2
    }
}

# Whether the test preset exists.
has_test_preset() { # preset
    local listed
    listed=$(ctest --list-presets 2>/dev/null) || return 1
    grep -q "^  \"$1\"" <<<"$listed"
}

# Runs the program tests (the transcript table, lost output, the pipe cases, the Windows
# resources and checksum) against a program built elsewhere, with the test preset given, in its
# folder, build/<preset>, configured now if it is not yet; of that build, they need only the
# helpers that they run beside the program. The folder is pointed at the program for the tests
# alone, and back at its own after them.
check_program() { # program, preset
    local status=0 build=build/$2
    [ -f "$build/CMakeCache.txt" ] || cmake --preset "$2" >/dev/null
    cmake --build "$build" --target program_test_helpers >/dev/null
    cmake "$build" -DKAPITAEN_TEST_PROGRAM="$1" >/dev/null
    ctest --preset "$2" -L program || status=$?
    cmake "$build" -DKAPITAEN_TEST_PROGRAM= >/dev/null
    return $status
}

# The first sh block of a Markdown file's section, the one under the heading given, as it stands.
sh_block() { # file, heading
    awk -v heading="$2" '$0 == heading { on = 1; next } on && /^## / { exit }
        on && /^```sh$/ { code = 1; next } code && /^```$/ { exit } code' "$1"
}

# Verifies a program's Authenticode signature against the certificates that signed it, the
# certificate and its chain up to its root, its timestamp aside. It proves that they signed these
# bytes. Revocation is Windows' to check when the program runs: osslsigncode 2.8 and later fail a
# signature whose certificate names a CRL that they cannot fetch (its NEWS.md), and one that can
# skip the CRL (-ignore-crl, 2.9) does, so that the network's answer decides nothing here.
verify_signature() { # osslsigncode, program, certificates, log
    local skip=() help
    help=$("$1" verify --help 2>&1 || true)
    if grep -q -- -ignore-crl <<<"$help"; then skip=(-ignore-crl); fi
    logged "$4" "$1" verify "${skip[@]}" -ignore-timestamp -CAfile "$3" -in "$2"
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
    if [ $status = 0 ] || ! grep -q -- "$said" <<<"$(tr -s ' \n' ' ' <<<"$out")"; then
        printf '%s\n' "$out"
        echo "expected to fail, saying: $said"
        return 1
    fi
}
