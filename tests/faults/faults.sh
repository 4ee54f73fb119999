#!/bin/sh
# Fault tests, end to end: files that cannot be written or that disappear, a
# full disk, closed and broken standard streams, sources that are no text
# (a folder, a device, a binary file), huge sources and lines, deep nesting,
# and runs ended by a signal. Every run must end with exit code 0 and a
# listing, a clear message or a report, and leave every data file complete up
# to its last write. The tricks work as root too: a name taken by a folder,
# and /dev/full for a full disk.
# Usage: faults.sh HALVIC
set -u
halvic=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# run NAME ARGS...: runs the system with standard input from ./in (empty when
# absent); standard output to NAME.out, the screen to NAME.err. Fails on an
# exit code other than 0.
run() {
    run_name=$1
    shift
    [ -f in ] || : >in
    timeout 60 "$halvic" "$@" <in >"$run_name.out" 2>"$run_name.err"
    code=$?
    [ "$code" -eq 0 ] || fail "$run_name: exit code $code"
}

# has NAME TEXT: standard output of NAME holds the line TEXT.
has() {
    grep -qxF -- "$2" "$1.out" || fail "$1: no line '$2' in the output"
}

# same FILE TEXT: FILE holds exactly TEXT (given with printf escapes).
same() {
    printf "$2" >expected.tmp
    cmp -s "$1" expected.tmp || fail "$1 is not as expected: $(od -c "$1" | head -3)"
}

# Writes five numbers to F, one a line, and says DONE.
cat >W.PAS <<'EOF'
PROGRAM W(OUTPUT, F);
VAR I : INTEGER;
BEGIN
  REWRITE(F);
  FOR I := 1 TO 5 DO WRITELN(F, I:3);
  WRITELN('DONE')
END.
EOF
FIVE='  1\n  2\n  3\n  4\n  5\n'

# ---- Data files -------------------------------------------------------------

# The data file's name is taken by a folder: REWRITE cannot create it.
rm -rf F.DAT && mkdir F.DAT
run folder-data W
has folder-data "HALT at 1 in process  0 because of CANNOT CREATE FILE"
[ -d F.DAT ] || fail "folder-data: the folder F.DAT was replaced"
rm -rf F.DAT

# A full disk: the data written does not reach it; a run that would have
# finished reports it. The program wrote DONE before its end. W's code:
# REWRITE 0, the FOR loop 1 to 10, WRITELN('DONE') 11 to 14, Halt 15, so the
# report names pc 16.
ln -s /dev/full F.DAT
run full-data W
has full-data "DONE"
has full-data "HALT at 16 in process  0 because of DISK WRITE ERROR"
rm -f F.DAT

# A data file that disappears while the program runs: it is deleted while
# the program waits for console input; its written lines go on to the
# deleted file, and RESET after CLOSE no longer finds it. GONE's code:
# REWRITE 0, WRITELN(F, 1) 1 to 4, READ(I) 5 to 7, WRITELN(F, I) 8 to 11,
# CLOSE 12, RESET 13, so the report names pc 14.
cat >GONE.PAS <<'EOF'
PROGRAM GONE(INPUT, OUTPUT, F);
VAR I : INTEGER;
BEGIN
  REWRITE(F);
  WRITELN(F, 1);
  READ(I);
  WRITELN(F, I);
  CLOSE(F);
  RESET(F);
  READ(F, I);
  WRITELN(I)
END.
EOF
: >in
(while [ ! -f F.DAT ]; do sleep 0.05; done; rm -f F.DAT; echo 7) |
    timeout 60 "$halvic" GONE >gone.out 2>gone.err
[ $? -eq 0 ] || fail "gone: exit code not 0"
has gone "HALT at 14 in process  0 because of FILE NOT FOUND"

# ---- The system's own files --------------------------------------------------

# error.dba cannot be written (a folder of that name, a full disk): the shell
# would read a stale or empty database, so the listing says so.
rm -f error.dba && mkdir error.dba
run folder-dba W -C
has folder-dba "Input/output error writing error.dba"
rmdir error.dba
ln -s /dev/full error.dba
printf 'PROGRAM BAD(OUTPUT);\nBEGIN X := 1 END.\n' >BAD.PAS
run full-dba BAD
has full-dba " 0  UNDEFINED IDENTIFIER"
has full-dba "Input/output error writing error.dba"
rm -f error.dba

# The object file cannot be written: a message, and no closing prompt.
rm -f W.OBJ && mkdir W.OBJ
run folder-obj W -C
has folder-obj "Input/output error writing W.OBJ"
grep -q "Press <ENTER>" folder-obj.out && fail "folder-obj: closing prompt after a failed write"
rmdir W.OBJ
ln -s /dev/full W.OBJ
run full-obj W -C
has full-obj "Input/output error writing W.OBJ"
rm -f W.OBJ

# Object files that are not what mode C wrote: a short one, and one of the
# right size holding other bytes (here the start of the system's own
# executable), are refused or run under the interpreter's checks.
head -c 100 "$halvic" >SHORT.OBJ
run short-obj SHORT -E
has short-obj "Input/output error reading SHORT.OBJ: the file is shorter than 7040 bytes"
head -c 7040 "$halvic" >ALIEN.OBJ
run alien-obj ALIEN -E
grep -q "^Object file ALIEN.OBJ is damaged: .*; not run$" alien-obj.out ||
    grep -qxF "Press <ENTER> To Return To The Main Menu" alien-obj.out ||
    fail "alien-obj: neither refused nor run to its end"

# ---- Standard streams --------------------------------------------------------

# Standard output on a full disk: the screen says so once; the data file is whole.
rm -f F.DAT
timeout 60 "$halvic" W <in >/dev/full 2>full-out.err || fail "full-out: exit code not 0"
[ "$(grep -c 'Input/output error writing standard output' full-out.err)" -eq 1 ] ||
    fail "full-out: the screen does not say once that standard output failed"
same F.DAT "$FIVE"

# Standard output closed: console output must not go into a data file that
# takes its number. V writes its question while F is open.
cat >V.PAS <<'EOF'
PROGRAM V(INPUT, OUTPUT, F);
VAR I : INTEGER;
BEGIN
  REWRITE(F);
  WRITELN('TYPE A NUMBER');
  READ(I);
  WRITELN(F, I:3);
  CLOSE(F)
END.
EOF
run compile-v V -C
rm -f F.DAT
echo 42 | timeout 60 "$halvic" V -E >&- 2>/dev/null || fail "closed-out: exit code not 0"
same F.DAT ' 42\n'
# Standard input closed: it reads as an empty input, not as another file.
# V's code: REWRITE 0, WRITELN('TYPE A NUMBER') 1 to 4, READ(I) 5 to 7.
rm -f F.DAT
timeout 60 "$halvic" V -R <&- >closed-in.out 2>/dev/null || fail "closed-in: exit code not 0"
has closed-in "HALT at 8 in process  0 because of READ PAST END OF FILE"
same F.DAT ''

# A broken pipe: the reader of the output goes away; the run stops as on a
# break, with exit code 0 and its data file complete up to its last write.
# BUSY writes the numbers 1, 2, 3 ... to F and to the console, one a line,
# for ever.
cat >BUSY.PAS <<'EOF'
PROGRAM BUSY(OUTPUT, F);
VAR I, K, J : INTEGER;
BEGIN
  REWRITE(F);
  I := 0;
  REPEAT
    I := I + 1;
    IF I > 30000 THEN I := 1;
    FOR K := 1 TO 200 DO J := K;
    WRITELN(F, I:6);
    WRITELN(I:6)
  UNTIL FALSE
END.
EOF
run compile-busy BUSY -C
# counted F: F holds the numbers 1, 2, 3 ... (after 30000 again from 1) one a
# line in width 6, the last one possibly without its line end when the stop
# came between WRITE and WRITELN; at least one line.
counted() {
    awk '{ if ($0 != sprintf("%6d", (NR - 1) % 30000 + 1)) bad = 1 } END { exit (bad || NR == 0) }' "$1" ||
        fail "$1 is not complete up to its last write: $(tail -c 40 "$1" | od -c | head -3)"
}
rm -f F.DAT
{
    timeout 60 "$halvic" BUSY -E <in 2>/dev/null
    echo $? >pipe.code
} | head -n 3 >pipe.out
[ "$(cat pipe.code)" = 0 ] || fail "pipe: exit code $(cat pipe.code)"
counted F.DAT

# ---- Sources that are no program text ------------------------------------------

mkdir DIR.PAS
ln -s NOWHERE.PAS DANGLING.PAS
ln -s LOOPA.PAS LOOPB.PAS && ln -s LOOPB.PAS LOOPA.PAS
ln -s /dev/zero ZERO.PAS
for name in DIR DANGLING LOOPA ZERO; do
    run "source-$name" "$name"
    has "source-$name" "Cannot find file : $name.PAS"
done

# A binary file as source: the system itself, and every byte value in turn.
cp "$halvic" EXE.PAS
awk 'BEGIN { for (k = 0; k < 64; k++) for (i = 0; i < 256; i++) printf "%c", i }' </dev/null >BYTES.PAS
for name in EXE BYTES; do
    run "binary-$name" "$name"
    grep -qxF " ERROR MESSAGE(S)" "binary-$name.out" || fail "binary-$name: no error summary"
done

# ---- Huge sources ------------------------------------------------------------

# A source line of 5000 characters: listed whole, marked with error 61.
# Only the first 82 characters are read, so the blanks and the END after
# them are not compiled.
awk 'BEGIN { printf "PROGRAM L(OUTPUT);\n{ long }"; for (i = 0; i < 5000; i++) printf " "; print "END"; print "BEGIN WRITELN(1) END." }' \
    </dev/null >L.PAS
run long-line L
grep -q "^   1      0  { long } *END$" long-line.out || fail "long-line: line not listed whole"
[ "$(awk 'length($0) > 5000' long-line.out | wc -l)" -eq 1 ] || fail "long-line: listing cut"
has long-line "61  SOURCE LINE LONGER THAN 82 CHARACTERS"

# A source of 440 kilobytes: 40000 comment lines of 10 characters, then
# BEGIN X := 1 END. with X undefined. The error is recorded at X's column 7
# (the scanner stands on the blank after it, column 8; records hold column - 3
# plus the characters of all earlier lines, line ends included): the heading
# line is 19 characters with its line end, each comment line 11, so the
# position is 19 + 40000 * 11 + 8 - 3 = 440024, beyond 16 bits. The listing
# numbers the erroneous line 40001.
awk 'BEGIN { print "PROGRAM B(OUTPUT);"; for (i = 0; i < 40000; i++) print "{ 123456 }"; print "BEGIN X := 1 END." }' \
    </dev/null >BIG.PAS
run big-source BIG
grep -q "^40001      0  BEGIN X := 1 END.$" big-source.out || fail "big-source: line 40001 not listed"
same error.dba 'ecode(440024,"0 UNDEFINED IDENTIFIER")\n'

# Nesting deeper than the compiler's bound stops like a full table, instead
# of overflowing the host stack: 100000 parentheses.
awk 'BEGIN { print "PROGRAM N(OUTPUT); VAR X: INTEGER; BEGIN X :="; for (i = 0; i < 2000; i++) print "(((((((((((((((((((((((((((((((((((((((((((((((((("; print "1" }' \
    </dev/null >NEST.PAS
run nesting NEST
has nesting "COMPILER TABLE for NESTING is too SMALL"
has nesting " FATAL termination of Halvic"

# ---- Signals ---------------------------------------------------------------

# A run ended by SIGTERM, SIGINT or SIGHUP: exit code 0, and the console
# output and the data file complete up to their last writes. BUSY writes
# each number to F and then to the console, so F holds as many numbers as
# the console, or one more when the stop came between the two. timeout
# signals Halvic and then its process group: the signal comes twice, as one
# request.
for signal in TERM INT HUP; do
    rm -f F.DAT
    timeout --preserve-status -s $signal 1 "$halvic" BUSY -E <in >signal.out 2>/dev/null
    code=$?
    [ "$code" -eq 0 ] || fail "SIG$signal: exit code $code"
    counted F.DAT
    counted signal.out
    lines_f=$(awk 'END { print NR }' F.DAT)
    lines_c=$(awk 'END { print NR }' signal.out)
    [ "$lines_f" -eq "$lines_c" ] || [ "$lines_f" -eq $((lines_c + 1)) ] ||
        fail "SIG$signal: $lines_f numbers in F.DAT, $lines_c on the console"
done

# A search ended by SIGINT, alone and shared by two workers: exit code 0 and
# a report of what it had searched that claims nothing absent. The signal
# goes to the first process alone (--foreground), which stops the other
# worker; Ctrl-C at a terminal reaches both, and each stops at it. Four
# unguarded adders of 50 increments have far too many states to be searched
# within the second.
cat >ADD4.PAS <<'EOF'
PROGRAM ADD4(OUTPUT);
VAR T : INTEGER;
PROCEDURE ADDER;
VAR I, C : INTEGER;
BEGIN
  FOR I := 1 TO 50 DO BEGIN C := T; T := C + 1 END
END;
BEGIN
  T := 0;
  COBEGIN ADDER; ADDER; ADDER; ADDER COEND;
  WRITELN(T)
END.
EOF
run compile-add4 ADD4 -C
for workers in 1 2; do
    timeout --foreground --preserve-status -s INT 1 "$halvic" ADD4 --explore --workers=$workers <in \
        >search.out 2>/dev/null
    code=$?
    [ "$code" -eq 0 ] || fail "search with $workers: exit code $code"
    grep -q '^The search is NOT complete: it was broken off (Ctrl-C); it expanded ' search.out ||
        fail "search with $workers: not reported as broken off"
    grep -q 'What it did not find may still happen.$' search.out ||
        fail "search with $workers: claims more than it searched"
    grep -q '^No deadlock was found in the part searched.$' search.out ||
        fail "search with $workers: the deadlock line"
done

# A data file without end (a link to /dev/zero): READLN skips a line that
# never ends, holding none of it, and a stop signal still ends the run.
cat >RZ.PAS <<'EOF'
PROGRAM RZ(INPUT, OUTPUT, Z);
VAR C : CHAR;
BEGIN
  RESET(Z);
  READ(Z, C);
  READLN(Z);
  WRITELN('NEVER')
END.
EOF
ln -s /dev/zero Z.DAT
timeout --preserve-status -k 10 -s TERM 1 "$halvic" RZ <in >endless.out 2>/dev/null
[ $? -eq 0 ] || fail "endless data file: exit code not 0"
grep -qx NEVER endless.out && fail "endless data file: READLN came to an end"

# A stop signal while the program waits for console input ends the wait: V's
# data file stays empty, while the input that comes later would have put 1
# in it; the question written before the wait reaches the console.
run compile-v V -C
for signal in INT TERM HUP; do
    rm -f F.DAT
    (sleep 4; echo 1) | timeout --preserve-status -s $signal 1 "$halvic" V -E >wait.out 2>/dev/null
    [ $? -eq 0 ] || fail "SIG$signal while waiting: exit code not 0"
    same F.DAT ''
    has wait "TYPE A NUMBER"
done

[ "$failures" -eq 0 ] && echo "all fault tests passed"
exit "$failures"
