PROGRAM RECORDS(OUTPUT);
{ Corpus: a table of 40 employee records (number, department, salary),
  sorted by insertion on department and salary ROUNDS times, with the
  totals per department summed through a record of counters. }
CONST N = 40;
      ROUNDS = 24000;
TYPE PERSON = RECORD
       NUMBER, DEPT, SALARY : INTEGER
     END;
     TOTALS = RECORD
       COUNT, SUM : INTEGER
     END;
VAR STAFF : ARRAY [1..N] OF PERSON;
    DEPTS : ARRAY [0..4] OF TOTALS;
    R, I, J : INTEGER;
    KEY : PERSON;

FUNCTION BEFORE(VAR P, Q : PERSON) : BOOLEAN;
BEGIN
  IF P.DEPT <> Q.DEPT THEN BEFORE := P.DEPT < Q.DEPT
  ELSE BEFORE := P.SALARY < Q.SALARY
END;

BEGIN
  FOR R := 1 TO ROUNDS DO
  BEGIN
    FOR I := 1 TO N DO
    BEGIN
      STAFF[I].NUMBER := I;
      STAFF[I].DEPT := (I * 7 + R) MOD 5;
      STAFF[I].SALARY := 1000 + (I * 37 + (R MOD 100) * 11) MOD 900
    END;
    FOR I := 2 TO N DO
    BEGIN
      KEY := STAFF[I];
      J := I - 1;
      WHILE J >= 1 DO
        IF BEFORE(KEY, STAFF[J]) THEN
        BEGIN
          STAFF[J + 1] := STAFF[J];
          J := J - 1
        END
        ELSE
        BEGIN
          STAFF[J + 1] := KEY;
          J := -1
        END;
      IF J = 0 THEN STAFF[1] := KEY
    END;
    FOR I := 0 TO 4 DO
    BEGIN
      DEPTS[I].COUNT := 0;
      DEPTS[I].SUM := 0
    END;
    FOR I := 1 TO N DO
    BEGIN
      J := STAFF[I].DEPT;
      DEPTS[J].COUNT := DEPTS[J].COUNT + 1;
      DEPTS[J].SUM := DEPTS[J].SUM + STAFF[I].SALARY DIV 10
    END
  END;
  FOR I := 0 TO 4 DO
    WRITELN('DEPARTMENT ', I:1, ': ', DEPTS[I].COUNT:2, ' PEOPLE, ',
            DEPTS[I].SUM:6);
  WRITELN('FIRST ', STAFF[1].NUMBER:1, ', LAST ', STAFF[N].NUMBER:1)
END.
