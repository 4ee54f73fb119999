PROGRAM BUSYWAIT(OUTPUT);
(* Mutual exclusion by busy waiting (Peterson's algorithm for two
   processes), with no semaphores at all. A process that wants to enter
   raises its flag and gives the turn away; it waits, spinning, while
   the other one also wants in and has the turn. Run it with option T
   (compile with -c first, then -t50) to watch the processes spin in the
   trace window while the other is inside. The total is always 40. *)
CONST ROUNDS = 20;
VAR WANTS : ARRAY [1..2] OF BOOLEAN;
    TURN, TOTAL : INTEGER;

PROCEDURE WORKER(ME, OTHER : INTEGER);
VAR K, COPY : INTEGER;
BEGIN
  FOR K := 1 TO ROUNDS DO
  BEGIN
    WANTS[ME] := TRUE;
    TURN := OTHER;
    WHILE WANTS[OTHER] AND (TURN = OTHER) DO
      ;
    COPY := TOTAL;
    TOTAL := COPY + 1;
    WANTS[ME] := FALSE
  END
END;

BEGIN
  WANTS[1] := FALSE;
  WANTS[2] := FALSE;
  TURN := 1;
  TOTAL := 0;
  COBEGIN
    WORKER(1, 2); WORKER(2, 1)
  COEND;
  WRITELN('TOTAL = ', TOTAL:1)
END.
