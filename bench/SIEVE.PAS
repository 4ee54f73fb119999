PROGRAM SIEVE(OUTPUT);
{ Benchmark: the sieve of Eratosthenes over 300 flags, ROUNDS thousand
  times: array indexing, a WHILE loop and FOR loops over global variables. }
CONST N = 300;
      ROUNDS = 80;
VAR FLAGS : ARRAY [2..N] OF BOOLEAN;
    I, J, R, Q, COUNT : INTEGER;
BEGIN
  FOR R := 1 TO ROUNDS DO
    FOR Q := 1 TO 1000 DO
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
