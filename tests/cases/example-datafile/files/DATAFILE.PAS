PROGRAM DATAFILE(INPUT, OUTPUT, SQUARES);
(* A data file written and read back. The heading names the file
   SQUARES, which is the disk file SQUARES.DAT. The program writes the
   numbers 1 to 10 and their squares to it, one pair a line, closes it,
   opens it again for reading and adds up the squares: 385. *)
VAR I, N, SQ, SUM : INTEGER;
BEGIN
  REWRITE(SQUARES);
  FOR I := 1 TO 10 DO
    WRITELN(SQUARES, I:4, SQR(I):6);
  CLOSE(SQUARES);
  RESET(SQUARES);
  SUM := 0;
  WHILE NOT EOF(SQUARES) DO
  BEGIN
    READLN(SQUARES, N, SQ);
    WRITELN(N:4, ' SQUARED IS ', SQ:3);
    SUM := SUM + SQ
  END;
  CLOSE(SQUARES);
  WRITELN('THE SUM OF THE SQUARES IS ', SUM:1)
END.
