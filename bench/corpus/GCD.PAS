PROGRAM GCD(OUTPUT);
{ Corpus: number theory with small functions: the greatest common
  divisor by Euclid's remainders, counted over all pairs below 120, and
  the digit sums of the numbers below 10000, ROUNDS times. }
CONST M = 120;
      ROUNDS = 300;
VAR R, I, J, COPRIME, DIGITS : INTEGER;

FUNCTION EUCLID(A, B : INTEGER) : INTEGER;
VAR T : INTEGER;
BEGIN
  WHILE B <> 0 DO
  BEGIN
    T := A MOD B;
    A := B;
    B := T
  END;
  EUCLID := A
END;

FUNCTION DIGITSUM(N : INTEGER) : INTEGER;
VAR S : INTEGER;
BEGIN
  S := 0;
  REPEAT
    S := S + N MOD 10;
    N := N DIV 10
  UNTIL N = 0;
  DIGITSUM := S
END;

BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    COPRIME := 0;
    FOR I := 1 TO M DO
      FOR J := 1 TO M DO
        IF EUCLID(I, J) = 1 THEN COPRIME := COPRIME + 1;
    DIGITS := 0;
    FOR I := 0 TO 9999 DO
      IF DIGITSUM(I) = 9 THEN DIGITS := DIGITS + 1
  END;
  WRITELN('COPRIME PAIRS ', COPRIME:1, ', DIGIT SUM 9: ', DIGITS:1)
END.
