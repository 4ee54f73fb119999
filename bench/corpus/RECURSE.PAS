PROGRAM RECURSE(OUTPUT);
{ Corpus: recursive definitions, ROUNDS times: the triangle numbers by
  T(N) = T(N - 1) + N, the number of ways to write N as a sum of parts
  no larger than M, the greatest common divisor by recursion, and the
  sum of the decimal digits of a number. }
CONST ROUNDS = 1500;
VAR R, I, TRI, WAYS, G, D : INTEGER;

FUNCTION TRIANGLE(N : INTEGER) : INTEGER;
BEGIN
  IF N = 0 THEN TRIANGLE := 0
  ELSE TRIANGLE := TRIANGLE(N - 1) + N
END;

FUNCTION PARTS(N, M : INTEGER) : INTEGER;
BEGIN
  IF (N = 0) OR (M = 1) THEN PARTS := 1
  ELSE IF M > N THEN PARTS := PARTS(N, N)
  ELSE PARTS := PARTS(N, M - 1) + PARTS(N - M, M)
END;

FUNCTION GCD(A, B : INTEGER) : INTEGER;
BEGIN
  IF B = 0 THEN GCD := A ELSE GCD := GCD(B, A MOD B)
END;

FUNCTION DIGITSUM(N : INTEGER) : INTEGER;
BEGIN
  IF N < 10 THEN DIGITSUM := N
  ELSE DIGITSUM := DIGITSUM(N DIV 10) + N MOD 10
END;

BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    TRI := 0;
    FOR I := 1 TO 40 DO TRI := TRI + TRIANGLE(I) MOD 100;
    WAYS := PARTS(30, 30);
    G := 0;
    FOR I := 1 TO 200 DO G := G + GCD(6765, I * 13);
    D := 0;
    FOR I := 1 TO 200 DO D := D + DIGITSUM(I * 97)
  END;
  WRITELN('TRIANGLES ', TRI:1, ', PARTITIONS OF 30 ', WAYS:1, ', GCD SUM ', G:1,
          ', DIGIT SUMS ', D:1)
END.
