PROGRAM COUNTER(OUTPUT);
(* Lost updates. Three processes each add 1 to a shared counter 100
   times, with no mutual exclusion. A process that is switched out
   between reading the counter and storing it back overwrites the
   updates the others made meanwhile, so the total is usually below
   300 and differs from run to run. COUNTSEM.PAS is the mended
   version. The schedule search (halvic COUNTER -R --explore) finds
   about two hundred different totals, 300 among them, and writes the
   schedules that print the first twenty; it finds no deadlock or
   error. The states are too many for it to finish: it stops at its
   memory limit, so what it did not find may still happen. *)
VAR TOTAL : INTEGER;

PROCEDURE ADDER;
VAR I, COPY : INTEGER;
BEGIN
  FOR I := 1 TO 100 DO
  BEGIN
    COPY := TOTAL;
    TOTAL := COPY + 1
  END
END;

BEGIN
  TOTAL := 0;
  COBEGIN
    ADDER; ADDER; ADDER
  COEND;
  WRITELN('TOTAL = ', TOTAL:1, ' (300 IF NO UPDATE WAS LOST)')
END.
