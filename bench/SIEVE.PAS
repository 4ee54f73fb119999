PROGRAM SIEVE(OUTPUT);
{ Benchmark: the sieve of Eratosthenes over 300 flags, 20000 times. }
CONST N = 300;
      ROUNDS = 20000;
VAR FLAGS : ARRAY [2..N] OF BOOLEAN;
    I, J, R, COUNT : INTEGER;
BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    FOR I := 2 TO N DO FLAGS[I] := TRUE;
    COUNT := 0;
    FOR I := 2 TO N DO
      IF FLAGS[I] THEN
      BEGIN
        COUNT := COUNT + 1;
        J := I + I;
        WHILE J <= N DO
        BEGIN
          FLAGS[J] := FALSE;
          J := J + I
        END
      END
  END;
  WRITELN('PRIMES UP TO ', N:1, ': ', COUNT:1)
END.
