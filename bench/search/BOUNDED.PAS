PROGRAM BOUNDED(OUTPUT);
(* A bounded buffer of two slots between two producers and two consumers.
   The producers put the numbers 1 to 5 and 6 to 10 into the slots; each
   consumer takes five numbers out and adds them to TOTAL. EMPTY counts
   the free slots and FULL the filled ones; MUTEX guards the slots, the
   positions and the total, so that TOTAL is 55 whatever the schedule. *)
CONST SIZE = 2;
      ITEMS = 5;
VAR SLOTS : ARRAY [0..1] OF INTEGER;
    INPOS, OUTPOS, TOTAL : INTEGER;
    EMPTY, FULL, MUTEX : INTEGER;

PROCEDURE PRODUCER(FIRST : INTEGER);
VAR K : INTEGER;
BEGIN
  FOR K := 1 TO ITEMS DO
  BEGIN
    WAIT(EMPTY);
    WAIT(MUTEX);
    SLOTS[INPOS] := FIRST + K;
    INPOS := (INPOS + 1) MOD SIZE;
    SIGNAL(MUTEX);
    SIGNAL(FULL)
  END
END;

PROCEDURE CONSUMER;
VAR K : INTEGER;
BEGIN
  FOR K := 1 TO ITEMS DO
  BEGIN
    WAIT(FULL);
    WAIT(MUTEX);
    TOTAL := TOTAL + SLOTS[OUTPOS];
    OUTPOS := (OUTPOS + 1) MOD SIZE;
    SIGNAL(MUTEX);
    SIGNAL(EMPTY)
  END
END;

BEGIN
  INPOS := 0;
  OUTPOS := 0;
  TOTAL := 0;
  EMPTY := SIZE;
  FULL := 0;
  MUTEX := 1;
  COBEGIN
    PRODUCER(0); PRODUCER(5); CONSUMER; CONSUMER
  COEND;
  WRITELN('TOTAL ', TOTAL:1)
END.
