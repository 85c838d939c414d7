#!/bin/bash -eu
# Builds the fuzz target of the name prompt as ClusterFuzzLite wants it: with its compiler and
# flags (CXX, CXXFLAGS), linked with its engine (LIB_FUZZING_ENGINE), in $OUT, beside the
# committed corpus as its seeds. .ci/run's fuzz stage runs it too, with libFuzzer.
for variable in SRC WORK OUT LIB_FUZZING_ENGINE; do
    if [ -z "${!variable:-}" ]; then
        echo "build.sh: $variable is not set; ClusterFuzzLite sets it" >&2
        exit 2
    fi
done
tree=$SRC/kapitaen
cmake -S "$tree" -B "$WORK/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAPITAEN_STATIC_RUNTIME=OFF -DKAPITAEN_FUZZ_ENGINE="$LIB_FUZZING_ENGINE"
cmake --build "$WORK/build" --target name_prompt_fuzz --parallel "$(nproc)"
cp "$WORK/build/tests/fuzz/name_prompt_fuzz" "$OUT/"
(cd "$tree/tests/fuzz/corpus" && cmake -E tar cf "$OUT/name_prompt_fuzz_seed_corpus.zip" \
    --format=zip -- *)
