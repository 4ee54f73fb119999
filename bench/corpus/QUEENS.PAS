PROGRAM QUEENS(OUTPUT);
{ Corpus: every placement of eight queens by backtracking, ROUNDS times:
  recursion, boolean arrays and index arithmetic. }
CONST ROUNDS = 900;
VAR COLUMN : ARRAY [1..8] OF INTEGER;
    FREEROW : ARRAY [1..8] OF BOOLEAN;
    UP : ARRAY [2..16] OF BOOLEAN;
    DOWN : ARRAY [-7..7] OF BOOLEAN;
    SOLUTIONS, FIRST, R, K : INTEGER;

PROCEDURE PLACE(C : INTEGER);
VAR ROW : INTEGER;
BEGIN
  FOR ROW := 1 TO 8 DO
    IF FREEROW[ROW] AND UP[ROW + C] AND DOWN[ROW - C] THEN
    BEGIN
      COLUMN[C] := ROW;
      IF C = 8 THEN
      BEGIN
        SOLUTIONS := SOLUTIONS + 1;
        IF SOLUTIONS = 1 THEN FIRST := COLUMN[1] * 10 + COLUMN[2]
      END
      ELSE
      BEGIN
        FREEROW[ROW] := FALSE;
        UP[ROW + C] := FALSE;
        DOWN[ROW - C] := FALSE;
        PLACE(C + 1);
        FREEROW[ROW] := TRUE;
        UP[ROW + C] := TRUE;
        DOWN[ROW - C] := TRUE
      END
    END
END;

BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    SOLUTIONS := 0;
    FOR K := 1 TO 8 DO FREEROW[K] := TRUE;
    FOR K := 2 TO 16 DO UP[K] := TRUE;
    FOR K := -7 TO 7 DO DOWN[K] := TRUE;
    PLACE(1)
  END;
  WRITELN('SOLUTIONS ', SOLUTIONS:1, ', THE FIRST BEGINS ', FIRST:1)
END.
