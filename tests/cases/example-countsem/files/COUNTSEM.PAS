PROGRAM COUNTSEM(OUTPUT);
(* The shared counter of COUNTER.PAS, mended. The read and the store
   of the counter form a critical section guarded by the semaphore
   MUTEX, which starts at 1: WAIT takes the one unit, SIGNAL gives it
   back. However the processes interleave, no update is lost and the
   total is always 300. *)
VAR TOTAL, MUTEX : INTEGER;

PROCEDURE ADDER;
VAR I, COPY : INTEGER;
BEGIN
  FOR I := 1 TO 100 DO
  BEGIN
    WAIT(MUTEX);
    COPY := TOTAL;
    TOTAL := COPY + 1;
    SIGNAL(MUTEX)
  END
END;

BEGIN
  TOTAL := 0;
  MUTEX := 1;
  COBEGIN
    ADDER; ADDER; ADDER
  COEND;
  WRITELN('TOTAL = ', TOTAL:1)
END.
