#!/usr/bin/env bash
# Start-up cost of one run, with the static runtime (the default) beside the same program built
# without it, and the cost of reading single words of 1, 10 and 100 MB. Checks the targets and
# exits non-zero when one is missed.
# Needs valgrind and GNU time (Debian: valgrind, time); hyperfine for wall times.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/bench
for variant in static dynamic; do
    runtime=ON
    [ "$variant" = dynamic ] && runtime=OFF
    cmake -S . -B "$out/$variant" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DKAPITAEN_STATIC_RUNTIME=$runtime >/dev/null
    cmake --build "$out/$variant" >/dev/null
done
static=$out/static/kapitaen
dynamic=$out/dynamic/kapitaen
printf 'wort\n' >"$out/typical.txt"

missed=0
check() { # description, measured, limit
    if awk -v m="$2" -v l="$3" 'BEGIN { exit !(m <= l) }'; then
        printf '  %-52s %12s <= %-12s ok\n' "$1" "$2" "$3"
    else
        printf '  %-52s %12s >  %-12s MISSED\n' "$1" "$2" "$3"
        missed=1
    fi
}
instructions() { # program; user-space instructions of one run, start-up included
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" <"$out/typical.txt" 2>&1 \
        >/dev/null | sed -n 's/.*Collected : //p'
}
peak_kib() { # program, input file
    /usr/bin/time -f %M "$1" <"$2" 2>&1 >/dev/null | tail -n 1
}
mean_ms() { # label, command, runs; prints the mean wall time of the command in milliseconds
    # Run through sh for the redirection; hyperfine subtracts the shell's own start-up.
    hyperfine --style none --warmup 3 --runs "$3" --export-csv "$out/$1.csv" "$2" >/dev/null 2>&1
    awk -F, 'NR == 2 { printf "%.3f", $2 * 1000 }' "$out/$1.csv"
}

echo "Typical run (input: wort and a line feed)"
printf '  %-22s %14s %14s\n' "" "static runtime" "dynamic"
si=$(instructions "$static")
di=$(instructions "$dynamic")
printf '  %-22s %14s %14s\n' "instructions" "$si" "$di"
sp=$(peak_kib "$static" "$out/typical.txt")
dp=$(peak_kib "$dynamic" "$out/typical.txt")
printf '  %-22s %14s %14s\n' "peak memory (KiB)" "$sp" "$dp"
have_hyperfine=0
if command -v hyperfine >/dev/null; then
    have_hyperfine=1
    st=$(mean_ms static "$static <$out/typical.txt >/dev/null" 500)
    dt=$(mean_ms dynamic "$dynamic <$out/typical.txt >/dev/null" 500)
    printf '  %-22s %14s %14s\n' "wall time (ms)" "$st" "$dt"
else
    echo "  wall time: hyperfine is not installed"
fi

echo
echo "One long word (static runtime)"
printf '  %-8s %12s %12s %16s\n' "word" "time (ms)" "ms per MB" "peak memory (KiB)"
for mb in 1 10 100; do
    word=$out/word-$mb.txt
    [ -f "$word" ] || { head -c $((mb * 1000000)) /dev/zero | tr '\0' x && echo; } >"$word"
    peak=$(peak_kib "$static" "$word")
    if [ $have_hyperfine = 1 ]; then
        t=$(mean_ms "word-$mb" "$static <$word >/dev/null" 5)
        printf '  %-8s %12.1f %12.2f %16s\n' "$mb MB" "$t" \
            "$(awk -v t="$t" -v mb="$mb" 'BEGIN { print t / mb }')" "$peak"
    else
        printf '  %-8s %12s %12s %16s\n' "$mb MB" "-" "-" "$peak"
    fi
done
peak_100mb=$peak # the loop ends with the 100 MB word

echo
echo "Targets"
check "instructions per typical run" "$si" 150000
check "peak memory of a typical run (KiB)" "$sp" 1536
check "peak memory for a 100 MB word (KiB)" "$peak_100mb" $((2 * 100000000 / 1024))
if [ $have_hyperfine = 1 ]; then
    check "wall time, static runtime (ms, limit: dynamic)" "$st" "$dt"
fi
exit $missed
