#!/bin/sh
# Runs one fuzz target for a while: fuzz/run.sh BUILD TARGET SECONDS
#   BUILD    the fuzz build folder (build-fuzz)
#   TARGET   compile, objfile or input
#   SECONDS  how long to fuzz
# The corpus grows in BUILD/corpus/TARGET; it is seeded from the programs of
# tests/cases and examples (as source for compile, as object files compiled
# in mode C for objfile) and from fuzz/seeds. Inputs that crash or hang are
# written to BUILD/artifacts/TARGET/; the run then fails.
# FUZZ_FLAGS adds libFuzzer flags (for example -fork=4 -ignore_crashes=1 for a
# long run that goes on after a finding); FUZZ_BIN names another folder that
# holds the target executables.
set -eu
build=$(cd "$1" && pwd)
target=$2
seconds=$3
root=$(cd "$(dirname "$0")/.." && pwd)
corpus="$build/corpus/$target"
seeds="$build/seeds/$target"
artifacts="$build/artifacts/$target"
mkdir -p "$corpus" "$seeds" "$artifacts"

programs() {
    find "$root/tests/cases" "$root/examples" "$root/bench" -iname '*.pas' -type f
}

options=""
case "$target" in
    compile)
        for p in $(programs); do cp "$p" "$seeds/$(echo "$p" | cksum | cut -d' ' -f1).PAS"; done
        options="-dict=$root/fuzz/pascal.dict -max_len=8192"
        ;;
    objfile)
        work=$(mktemp -d)
        for p in $(programs); do
            name=$(echo "$p" | cksum | cut -d' ' -f1)
            cp "$p" "$work/P$name.PAS"
            (cd "$work" && "$build/halvic" "P$name" -C </dev/null >/dev/null 2>&1) || true
            [ -f "$work/P$name.OBJ" ] && cp "$work/P$name.OBJ" "$seeds/$name.OBJ"
        done
        rm -rf "$work"
        options="-max_len=8192"
        ;;
    input)
        cp "$root/fuzz/seeds/input/"* "$seeds/"
        options="-max_len=4096"
        ;;
    *)
        echo "unknown fuzz target: $target" >&2
        exit 2
        ;;
esac
[ -d "$root/fuzz/regressions/$target" ] && cp "$root/fuzz/regressions/$target/"* "$seeds/" 2>/dev/null || true

cd "$artifacts"
exec "${FUZZ_BIN:-$build}/fuzz_$target" $options ${FUZZ_FLAGS:-} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
