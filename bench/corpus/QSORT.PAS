PROGRAM QSORT(OUTPUT);
{ Corpus: a recursive quicksort of 100 pseudo-random numbers, ROUNDS
  times, with a check that the result is in order. }
CONST N = 100;
      ROUNDS = 15000;
VAR A : ARRAY [1..N] OF INTEGER;
    SEED, R, I, BAD, SUM : INTEGER;

FUNCTION NEXT : INTEGER;
BEGIN
  SEED := (SEED * 29 + 17) MOD 1009;
  NEXT := SEED
END;

PROCEDURE SORT(LO, HI : INTEGER);
VAR I, J, PIVOT, T : INTEGER;
BEGIN
  I := LO;
  J := HI;
  PIVOT := A[(LO + HI) DIV 2];
  REPEAT
    WHILE A[I] < PIVOT DO I := I + 1;
    WHILE A[J] > PIVOT DO J := J - 1;
    IF I <= J THEN
    BEGIN
      T := A[I];
      A[I] := A[J];
      A[J] := T;
      I := I + 1;
      J := J - 1
    END
  UNTIL I > J;
  IF LO < J THEN SORT(LO, J);
  IF I < HI THEN SORT(I, HI)
END;

BEGIN
  SEED := 1;
  BAD := 0;
  FOR R := 1 TO ROUNDS DO
  BEGIN
    FOR I := 1 TO N DO A[I] := NEXT;
    SORT(1, N);
    FOR I := 2 TO N DO
      IF A[I - 1] > A[I] THEN BAD := BAD + 1
  END;
  SUM := 0;
  FOR I := 1 TO 10 DO SUM := SUM + A[I];
  WRITELN('OUT OF ORDER ', BAD:1, ', FIRST TEN SUM ', SUM:1)
END.
