PROGRAM SERIES(OUTPUT);
{ Benchmark: real arithmetic with integer-to-real conversion: the sum of
  1 / (K * K) for K from 1 to 30000, ROUNDS times over. }
CONST ROUNDS = 1200;
VAR K, R : INTEGER;
    SUM, X : REAL;
BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    SUM := 0;
    FOR K := 1 TO 30000 DO
    BEGIN
      X := K;
      SUM := SUM + 1 / (X * X)
    END
  END;
  WRITELN('SUM = ', SUM:14:10)
END.
