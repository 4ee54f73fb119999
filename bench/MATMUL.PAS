PROGRAM MATMUL(OUTPUT);
{ Benchmark: the product of two 10 by 10 integer matrices in nested FOR
  loops, ROUNDS times; each sum is kept below 10000. }
CONST N = 10;
      ROUNDS = 30000;
TYPE MATRIX = ARRAY [1..N, 1..N] OF INTEGER;
VAR A, B, C : MATRIX;
    I, J, K, R, S : INTEGER;
BEGIN
  FOR I := 1 TO N DO
    FOR J := 1 TO N DO
    BEGIN
      A[I, J] := (I + J) MOD 10;
      B[I, J] := (I * J) MOD 10
    END;
  FOR R := 1 TO ROUNDS DO
    FOR I := 1 TO N DO
      FOR J := 1 TO N DO
      BEGIN
        S := 0;
        FOR K := 1 TO N DO
          S := (S + A[I, K] * B[K, J]) MOD 10000;
        C[I, J] := S
      END;
  S := 0;
  FOR I := 1 TO N DO S := (S + C[I, I]) MOD 10000;
  WRITELN('TRACE MOD 10000 = ', S:1, ', C[3,7] = ', C[3, 7]:1)
END.
