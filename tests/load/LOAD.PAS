PROGRAM LOAD(OUTPUT);
(* Nine processes add 1 to a shared count 800000 times each, inside a
   critical section guarded by the semaphore MUTEX. The count is held in
   two variables, LOW (0 to 9999) and HIGH, since integers have 16 bits.
   Each process also counts its own passes; at the end the shared count
   must equal the sum of the passes: 9 * 100 * 8000 = 7200000, that is
   HIGH = 720 and LOW = 0, and MUTEX must be 1 again. An update is 14
   steps (the loop step 1, WAIT 2, the addition 5, the test 4, SIGNAL 2),
   so the run takes more than 10^8 steps. *)
VAR MUTEX, LOW, HIGH, K, P, SUMLOW, SUMHIGH : INTEGER;
    PASSES : ARRAY [1..9] OF INTEGER;

PROCEDURE WORKER(ME : INTEGER);
VAR I, J : INTEGER;
BEGIN
  FOR I := 1 TO 100 DO
  BEGIN
    FOR J := 1 TO 8000 DO
    BEGIN
      WAIT(MUTEX);
      LOW := LOW + 1;
      IF LOW = 10000 THEN
      BEGIN
        LOW := 0;
        HIGH := HIGH + 1
      END;
      SIGNAL(MUTEX)
    END;
    PASSES[ME] := PASSES[ME] + 1
  END
END;

BEGIN
  MUTEX := 1; LOW := 0; HIGH := 0;
  FOR K := 1 TO 9 DO PASSES[K] := 0;
  COBEGIN
    WORKER(1); WORKER(2); WORKER(3); WORKER(4); WORKER(5);
    WORKER(6); WORKER(7); WORKER(8); WORKER(9)
  COEND;
  (* Each pass of a worker's outer loop is 8000 updates. *)
  SUMLOW := 0; SUMHIGH := 0;
  FOR K := 1 TO 9 DO
    FOR P := 1 TO PASSES[K] DO
    BEGIN
      SUMLOW := SUMLOW + 8000;
      IF SUMLOW >= 10000 THEN
      BEGIN
        SUMLOW := SUMLOW - 10000;
        SUMHIGH := SUMHIGH + 1
      END
    END;
  WRITELN('COUNT ', HIGH:1, ' * 10000 + ', LOW:1);
  IF (HIGH = SUMHIGH) AND (LOW = SUMLOW) AND (HIGH = 720) AND (LOW = 0)
     AND (MUTEX = 1) THEN
    WRITELN('NO UPDATE LOST')
  ELSE
    WRITELN('UPDATES LOST')
END.
