#!/bin/sh
# The prompt must reach a pipe before the program blocks on input, not only a terminal.
# Usage: prompt_flush.sh COMMAND...   (the program, possibly behind a launcher)
set -eu

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in" "$dir/out"

"$@" <"$dir/in" >"$dir/out" &
program=$!
exec 3>"$dir/in" 4<"$dir/out" # input stays open and empty, so the program must wait

prompt='Geben Sie den Namen des Kaptiaens ein:'
got=$(timeout 20 head -c ${#prompt} <&4) || true
if [ "$got" != "$prompt" ]; then
    echo "expected the prompt before any input was given, got '$got'"
    kill "$program" 2>/dev/null || true
    exit 1
fi

echo Jack >&3
exec 3>&-
rest=$(cat <&4)
wait "$program"
if [ "$rest" != 'Hello world!' ]; then
    echo "expected the greeting after the input, got '$rest'"
    exit 1
fi
