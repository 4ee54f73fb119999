#!/bin/sh
# Runs one end-to-end case in a fresh temporary folder.
# A case folder holds:
#   args      the command-line arguments, one run per line (for example: PRIMES -R);
#             the runs share the folder, their standard outputs are joined
#   stdin     standard input (optional; empty when absent)
#   expected  the exact expected standard output
#   screen    the exact expected standard error: banner and usage (optional)
#   files/    the program and data files, copied into the folder first (optional);
#             a symbolic link (to a program in examples/, say) is copied as the file
#   expect/   files that must exist afterwards with exactly this content (optional)
#   absent    names of files that must not exist afterwards, one per line (optional)
#   note      how non-obvious figures of the expectation were derived (optional)
set -u
halvic="$1"
case_dir="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -d "$case_dir/files" ] && cp -RL "$case_dir/files/." "$work/"
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"
status=0
: >"$work/.stdout"
: >"$work/.stderr"
# An empty args file is one run without arguments.
{ cat "$case_dir/args"; echo; } | head -n "$(grep -c '' "$case_dir/args" | sed 's/^0$/1/')" >"$work/.runs"
while IFS= read -r args; do
    (cd "$work" && eval "set -- $args" && timeout 60 "$halvic" "$@" <"$input" >>"$work/.stdout" 2>>"$work/.stderr")
    code=$?
    if [ "$code" -ne 0 ]; then
        echo "exit code $code for: $args"; cat "$work/.stderr"; status=1
    fi
done <"$work/.runs"
if ! cmp -s "$case_dir/expected" "$work/.stdout"; then
    echo "standard output differs:"; diff "$case_dir/expected" "$work/.stdout" | head -40; status=1
fi
if [ -f "$case_dir/screen" ] && ! cmp -s "$case_dir/screen" "$work/.stderr"; then
    echo "standard error differs:"; diff "$case_dir/screen" "$work/.stderr" | head -20; status=1
fi
if [ -d "$case_dir/expect" ]; then
    for f in "$case_dir/expect/"* ; do
        [ -e "$f" ] || continue
        name=$(basename "$f")
        if ! cmp -s "$f" "$work/$name"; then
            echo "file $name differs or is missing"; status=1
        fi
    done
fi
if [ -f "$case_dir/absent" ]; then
    while read -r name; do
        [ -n "$name" ] && [ -e "$work/$name" ] && { echo "file $name should not exist"; status=1; }
    done <"$case_dir/absent"
fi
exit $status
