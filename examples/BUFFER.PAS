PROGRAM BUFFER(OUTPUT);
(* A bounded buffer. The producer puts the numbers 1 to 20 into a
   circular buffer of five slots; the consumer takes them out and
   prints them with their running sum. EMPTY counts the free slots and
   FULL the filled ones, so the producer waits when the buffer is full
   and the consumer when it is empty; MUTEX guards the slots. The
   numbers arrive in order whatever the schedule: the sum is 210.
   The schedule search (halvic BUFFER -R --explore) is complete in a
   fraction of a second: no deadlock, no run-time error and one
   output, which ends with the sum 210 and DONE. *)
CONST SIZE = 5;
      ITEMS = 20;
VAR SLOTS : ARRAY [0..4] OF INTEGER;
    INPOS, OUTPOS : INTEGER;
    EMPTY, FULL, MUTEX : INTEGER;

PROCEDURE PRODUCER;
VAR K : INTEGER;
BEGIN
  FOR K := 1 TO ITEMS DO
  BEGIN
    WAIT(EMPTY);
    WAIT(MUTEX);
    SLOTS[INPOS] := K;
    INPOS := (INPOS + 1) MOD SIZE;
    SIGNAL(MUTEX);
    SIGNAL(FULL)
  END
END;

PROCEDURE CONSUMER;
VAR K, ITEM, SUM : INTEGER;
BEGIN
  SUM := 0;
  FOR K := 1 TO ITEMS DO
  BEGIN
    WAIT(FULL);
    WAIT(MUTEX);
    ITEM := SLOTS[OUTPOS];
    OUTPOS := (OUTPOS + 1) MOD SIZE;
    SIGNAL(MUTEX);
    SIGNAL(EMPTY);
    SUM := SUM + ITEM;
    WRITELN('TOOK ', ITEM:2, '  SUM ', SUM:3)
  END
END;

BEGIN
  INPOS := 0;
  OUTPOS := 0;
  EMPTY := SIZE;
  FULL := 0;
  MUTEX := 1;
  COBEGIN
    PRODUCER; CONSUMER
  COEND;
  WRITELN('DONE')
END.
