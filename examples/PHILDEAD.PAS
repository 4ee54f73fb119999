PROGRAM PHILDEAD(OUTPUT);
(* Dining philosophers that can deadlock. Five philosophers sit around
   a table with one fork between each pair. Each takes the fork on his
   left, then the one on his right, eats, and puts both down. If all
   five take their left forks at the same time, each waits for ever for
   his right one: the run stops with DEADLOCK and the post-mortem shows
   every philosopher waiting. Other runs finish and report ten meals
   for each philosopher. See PHILSAFE.PAS.
   The schedule search (halvic PHILDEAD -R --explore) finds the
   deadlock early, every philosopher waiting for his right fork, and
   writes a schedule that reaches it, with one preemption, to
   PHILDEAD-deadlock.sch; after halvic PHILDEAD -C,
     halvic PHILDEAD -T200 --replay=PHILDEAD-deadlock.sch
   replays it in the trace window. Beyond that it finds only the
   output of ten meals each, and it stops at its memory limit before
   it has searched every schedule. The shortest schedule to the
   deadlock, ten decisions, is found before all that, in a hundredth
   of a second, and written to PHILDEAD-deadlock-shortest.sch. With
   MEALS = 2 the whole search is complete in just over a second. *)
CONST MEALS = 10;
VAR FORK, EATEN : ARRAY [0..4] OF INTEGER;
    I : INTEGER;

PROCEDURE PHILOSOPHER(SEAT : INTEGER);
VAR MEAL : INTEGER;
BEGIN
  FOR MEAL := 1 TO MEALS DO
  BEGIN
    WAIT(FORK[SEAT]);
    WAIT(FORK[(SEAT + 1) MOD 5]);
    EATEN[SEAT] := EATEN[SEAT] + 1;
    SIGNAL(FORK[SEAT]);
    SIGNAL(FORK[(SEAT + 1) MOD 5])
  END
END;

BEGIN
  FOR I := 0 TO 4 DO
  BEGIN
    FORK[I] := 1;
    EATEN[I] := 0
  END;
  COBEGIN
    PHILOSOPHER(0); PHILOSOPHER(1); PHILOSOPHER(2);
    PHILOSOPHER(3); PHILOSOPHER(4)
  COEND;
  FOR I := 0 TO 4 DO
    WRITELN('PHILOSOPHER ', I:1, ' ATE ', EATEN[I]:2, ' MEALS')
END.
