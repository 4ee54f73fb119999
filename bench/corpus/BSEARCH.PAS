PROGRAM BSEARCH(OUTPUT);
{ Corpus: a table of 200 odd numbers searched ROUNDS times for every
  number below 400, by bisection and by a linear scan with a sentinel;
  both must find the same entries. }
CONST N = 200;
      ROUNDS = 800;
VAR TABLE : ARRAY [0..N] OF INTEGER;
    R, K, FOUND, DIFFER, P, Q : INTEGER;

FUNCTION BISECT(KEY : INTEGER) : INTEGER;
VAR LO, HI, MID : INTEGER;
    DONE : BOOLEAN;
BEGIN
  LO := 1;
  HI := N;
  DONE := FALSE;
  BISECT := 0;
  WHILE (LO <= HI) AND NOT DONE DO
  BEGIN
    MID := (LO + HI) DIV 2;
    IF TABLE[MID] = KEY THEN
    BEGIN
      BISECT := MID;
      DONE := TRUE
    END
    ELSE IF TABLE[MID] < KEY THEN LO := MID + 1
    ELSE HI := MID - 1
  END
END;

FUNCTION SCAN(KEY : INTEGER) : INTEGER;
VAR I : INTEGER;
BEGIN
  TABLE[0] := KEY;
  I := N;
  WHILE TABLE[I] <> KEY DO I := I - 1;
  SCAN := I
END;

BEGIN
  FOR K := 1 TO N DO TABLE[K] := 2 * K - 1;
  DIFFER := 0;
  FOR R := 1 TO ROUNDS DO
  BEGIN
    FOUND := 0;
    FOR K := 0 TO 2 * N - 1 DO
    BEGIN
      P := BISECT(K);
      Q := SCAN(K);
      IF P <> Q THEN DIFFER := DIFFER + 1;
      IF P > 0 THEN FOUND := FOUND + 1
    END
  END;
  WRITELN('FOUND ', FOUND:1, ', DIFFERENT ', DIFFER:1)
END.
