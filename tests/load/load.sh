#!/bin/sh
# The concurrency load test: LOAD.PAS keeps nine processes busy for more than
# 10^8 steps with WAIT and SIGNAL and checks at the end that no update was
# lost. Usage: load.sh HALVIC [SECONDS]; without SECONDS one run, with it runs
# again and again (a fresh random schedule each time) until SECONDS have passed.
set -u
halvic=$1
seconds=${2:-0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/LOAD.PAS" "$work/"
cd "$work" || exit 1
"$halvic" LOAD -C </dev/null >compile.out 2>&1
[ -f LOAD.OBJ ] || { cat compile.out; exit 1; }
start=$(date +%s)
runs=0
while :; do
    "$halvic" LOAD -E </dev/null >run.out 2>/dev/null
    code=$?
    runs=$((runs + 1))
    if [ "$code" -ne 0 ] || ! grep -qxF "NO UPDATE LOST" run.out; then
        echo "run $runs failed (exit code $code):"
        cat run.out
        exit 1
    fi
    [ $(($(date +%s) - start)) -ge "$seconds" ] && break
done
echo "$runs runs, no update lost"
