PROGRAM LIFE(OUTPUT);
{ Corpus: the game of life on a 12 by 12 torus, ROUNDS generations from
  a glider, which glides on for ever: two-dimensional arrays, MOD for the wrap and
  a CASE on the number of neighbours. }
CONST SIZE = 12;
      ROUNDS = 20000;
VAR OLD, NEW : ARRAY [0..11, 0..11] OF INTEGER;
    G, I, J, DI, DJ, N, ALIVE : INTEGER;
BEGIN
  FOR I := 0 TO SIZE - 1 DO
    FOR J := 0 TO SIZE - 1 DO OLD[I, J] := 0;
  OLD[1, 2] := 1; OLD[2, 3] := 1; OLD[3, 1] := 1; OLD[3, 2] := 1; OLD[3, 3] := 1;
  FOR G := 1 TO ROUNDS DO
  BEGIN
    FOR I := 0 TO SIZE - 1 DO
      FOR J := 0 TO SIZE - 1 DO
      BEGIN
        N := 0;
        FOR DI := -1 TO 1 DO
          FOR DJ := -1 TO 1 DO
            N := N + OLD[(I + DI + SIZE) MOD SIZE, (J + DJ + SIZE) MOD SIZE];
        N := N - OLD[I, J];
        CASE N OF
          0, 1, 4, 5, 6, 7, 8: NEW[I, J] := 0;
          2: NEW[I, J] := OLD[I, J];
          3: NEW[I, J] := 1
        END
      END;
    OLD := NEW
  END;
  ALIVE := 0;
  FOR I := 0 TO SIZE - 1 DO
    FOR J := 0 TO SIZE - 1 DO ALIVE := ALIVE + OLD[I, J];
  WRITELN('ALIVE AFTER ', ROUNDS:1, ' GENERATIONS: ', ALIVE:1)
END.
