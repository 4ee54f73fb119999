PROGRAM FIB(OUTPUT);
{ Benchmark: recursive Fibonacci, FIB(23) ROUNDS times: calls, returns and
  the display updates of a nested function. }
CONST ROUNDS = 360;
VAR R, F : INTEGER;

FUNCTION OUTER(N : INTEGER) : INTEGER;
  FUNCTION FIB(K : INTEGER) : INTEGER;
  BEGIN
    IF K < 2 THEN FIB := K
    ELSE FIB := FIB(K - 1) + FIB(K - 2)
  END;
BEGIN
  OUTER := FIB(N)
END;

BEGIN
  FOR R := 1 TO ROUNDS DO F := OUTER(23);
  WRITELN('FIB(23) = ', F:1)
END.
