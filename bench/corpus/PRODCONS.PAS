PROGRAM PRODCONS(OUTPUT);
{ Corpus: a bounded buffer of eight slots between two producers and two
  consumers, ROUNDS thousand items each way; the sum of what the consumers
  take (mod 10000) does not depend on the schedule. }
CONST SIZE = 8;
      ROUNDS = 600;
VAR SLOTS : ARRAY [0..7] OF INTEGER;
    INPOS, OUTPOS, EMPTY, FULL, MUTEX, TOTAL : INTEGER;

PROCEDURE PRODUCER;
VAR R, K : INTEGER;
BEGIN
  FOR R := 1 TO ROUNDS DO
    FOR K := 1 TO 1000 DO
    BEGIN
      WAIT(EMPTY);
      WAIT(MUTEX);
      SLOTS[INPOS] := K MOD 7;
      INPOS := (INPOS + 1) MOD SIZE;
      SIGNAL(MUTEX);
      SIGNAL(FULL)
    END
END;

PROCEDURE CONSUMER;
VAR R, K, ITEM, SUM : INTEGER;
BEGIN
  SUM := 0;
  FOR R := 1 TO ROUNDS DO
    FOR K := 1 TO 1000 DO
    BEGIN
      WAIT(FULL);
      WAIT(MUTEX);
      ITEM := SLOTS[OUTPOS];
      OUTPOS := (OUTPOS + 1) MOD SIZE;
      SIGNAL(MUTEX);
      SIGNAL(EMPTY);
      SUM := (SUM + ITEM) MOD 10000
    END;
  WAIT(MUTEX);
  TOTAL := (TOTAL + SUM) MOD 10000;
  SIGNAL(MUTEX)
END;

BEGIN
  INPOS := 0;
  OUTPOS := 0;
  EMPTY := SIZE;
  FULL := 0;
  MUTEX := 1;
  TOTAL := 0;
  COBEGIN
    PRODUCER; PRODUCER; CONSUMER; CONSUMER
  COEND;
  WRITELN('TOTAL ', TOTAL:1)
END.
