PROGRAM PHILSAFE(OUTPUT);
(* Dining philosophers that cannot deadlock. As in PHILDEAD.PAS, but a
   doorkeeper semaphore ROOM lets at most four philosophers sit at the
   table at once. With four seated, at least one of them can take both
   his forks, so somebody always eats and every run finishes.
   The schedule search (halvic PHILSAFE -R --explore) finds no deadlock
   and no error, and only the output of ten meals each, in what it
   searches; but with the default limits it does not finish: the
   states are too many, and it stops at its memory limit. With
   MEALS = 2 the search is complete in about eight and a half
   seconds (4,469,392 states): no deadlock and no error can happen. *)
CONST MEALS = 10;
VAR FORK, EATEN : ARRAY [0..4] OF INTEGER;
    ROOM, I : INTEGER;

PROCEDURE PHILOSOPHER(SEAT : INTEGER);
VAR MEAL : INTEGER;
BEGIN
  FOR MEAL := 1 TO MEALS DO
  BEGIN
    WAIT(ROOM);
    WAIT(FORK[SEAT]);
    WAIT(FORK[(SEAT + 1) MOD 5]);
    EATEN[SEAT] := EATEN[SEAT] + 1;
    SIGNAL(FORK[SEAT]);
    SIGNAL(FORK[(SEAT + 1) MOD 5]);
    SIGNAL(ROOM)
  END
END;

BEGIN
  FOR I := 0 TO 4 DO
  BEGIN
    FORK[I] := 1;
    EATEN[I] := 0
  END;
  ROOM := 4;
  COBEGIN
    PHILOSOPHER(0); PHILOSOPHER(1); PHILOSOPHER(2);
    PHILOSOPHER(3); PHILOSOPHER(4)
  COEND;
  FOR I := 0 TO 4 DO
    WRITELN('PHILOSOPHER ', I:1, ' ATE ', EATEN[I]:2, ' MEALS')
END.
