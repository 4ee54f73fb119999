PROGRAM SEMA(OUTPUT);
{ Benchmark: eight processes each pass a semaphore ROUNDS times 20000 times
  around an update of a shared counter, which ends at 8 * ROUNDS * 20000
  mod 65536, as a 16-bit integer. }
CONST ROUNDS = 40;
VAR MUTEX, COUNT, DONE : INTEGER;

PROCEDURE WORKER;
VAR R, K : INTEGER;
BEGIN
  FOR R := 1 TO ROUNDS DO
    FOR K := 1 TO 20000 DO
    BEGIN
      WAIT(MUTEX);
      COUNT := COUNT + 1;
      SIGNAL(MUTEX)
    END;
  WAIT(MUTEX);
  DONE := DONE + 1;
  SIGNAL(MUTEX)
END;

BEGIN
  MUTEX := 1;
  COUNT := 0;
  DONE := 0;
  COBEGIN
    WORKER; WORKER; WORKER; WORKER; WORKER; WORKER; WORKER; WORKER
  COEND;
  WRITELN('WORKERS DONE ', DONE:1, ', COUNT ', COUNT:1)
END.
