PROGRAM NEWTON(OUTPUT);
{ Corpus: reals. Square roots by Newton's iteration and the area under
  a parabola by the trapezoid rule, ROUNDS times. }
CONST ROUNDS = 16000;
      STEPS = 200;
VAR R, K, I : INTEGER;
    X, Y, H, AREA, ROOTS : REAL;

FUNCTION ROOT(A : REAL) : REAL;
VAR G : REAL;
    K : INTEGER;
BEGIN
  G := A;
  IF G < 1.0 THEN G := 1.0;
  FOR K := 1 TO 12 DO G := (G + A / G) / 2.0;
  ROOT := G
END;

BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    ROOTS := 0.0;
    FOR K := 1 TO 100 DO ROOTS := ROOTS + ROOT(K);
    H := 1.0 / STEPS;
    AREA := 0.0;
    FOR I := 0 TO STEPS DO
    BEGIN
      X := I * H;
      Y := X * X;
      IF (I = 0) OR (I = STEPS) THEN AREA := AREA + Y / 2.0
      ELSE AREA := AREA + Y
    END;
    AREA := AREA * H
  END;
  WRITELN('SUM OF ROOTS ', ROOTS:10:4, ', AREA ', AREA:8:5)
END.
