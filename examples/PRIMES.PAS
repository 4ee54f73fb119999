PROGRAM PRIMES(OUTPUT);
{ The sieve of Eratosthenes: strikes out the multiples of every prime
  and prints the primes up to N, twelve to a line, then their number.
  A sequential program: it runs as the main process alone.
  The schedule search (halvic PRIMES -R --explore) has one schedule,
  with no scheduling decision in it, and is complete at its first
  state: no deadlock, no error, the one output. }
CONST N = 300;
VAR FLAGS : ARRAY [2..N] OF BOOLEAN;
    I, J, COUNT : INTEGER;
BEGIN
  FOR I := 2 TO N DO FLAGS[I] := TRUE;
  COUNT := 0;
  FOR I := 2 TO N DO
    IF FLAGS[I] THEN
    BEGIN
      WRITE(I:6);
      COUNT := COUNT + 1;
      IF COUNT MOD 12 = 0 THEN WRITELN;
      J := I + I;
      WHILE J <= N DO
      BEGIN
        FLAGS[J] := FALSE;
        J := J + I
      END
    END;
  WRITELN;
  WRITELN('THERE ARE ', COUNT:1, ' PRIMES UP TO ', N:1)
END.
