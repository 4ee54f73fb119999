PROGRAM READWRIT(OUTPUT);
(* Readers and writers. Three readers and two writers share a record of
   two fields that a writer always changes together, so a reader must
   never see them differ. Readers may read at the same time; a writer
   needs the record alone. The first reader in locks out the writers
   (semaphore WRITING) and the last one out lets them in again; READERS
   counts the readers inside, guarded by COUNTLOCK. A reader that saw
   the two fields differ would count a torn read: there are none. *)
CONST ROUNDS = 8;
VAR SHARED : RECORD
               FIRST, SECOND : INTEGER
             END;
    READERS, COUNTLOCK, WRITING, TORN, READS : INTEGER;

PROCEDURE READER;
VAR K, A, B : INTEGER;
BEGIN
  FOR K := 1 TO ROUNDS DO
  BEGIN
    WAIT(COUNTLOCK);
    READERS := READERS + 1;
    IF READERS = 1 THEN WAIT(WRITING);
    SIGNAL(COUNTLOCK);
    A := SHARED.FIRST;
    B := SHARED.SECOND;
    WAIT(COUNTLOCK);
    IF A <> B THEN TORN := TORN + 1;
    READS := READS + 1;
    READERS := READERS - 1;
    IF READERS = 0 THEN SIGNAL(WRITING);
    SIGNAL(COUNTLOCK)
  END
END;

PROCEDURE WRITER(STEP : INTEGER);
VAR K : INTEGER;
BEGIN
  FOR K := 1 TO ROUNDS DO
  BEGIN
    WAIT(WRITING);
    SHARED.FIRST := SHARED.FIRST + STEP;
    SHARED.SECOND := SHARED.SECOND + STEP;
    SIGNAL(WRITING)
  END
END;

BEGIN
  SHARED.FIRST := 0;
  SHARED.SECOND := 0;
  READERS := 0;
  COUNTLOCK := 1;
  WRITING := 1;
  TORN := 0;
  READS := 0;
  COBEGIN
    READER; WRITER(1); READER; WRITER(10); READER
  COEND;
  WRITELN('READS ', READS:1, ', TORN READS ', TORN:1);
  WRITELN('FINAL VALUE ', SHARED.FIRST:1, ' AND ', SHARED.SECOND:1)
END.
