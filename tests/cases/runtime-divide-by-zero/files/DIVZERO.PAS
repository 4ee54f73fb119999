PROGRAM DIVZERO(OUTPUT);
VAR I, J: INTEGER;
    C: CHAR;
    B: BOOLEAN;
    R: REAL;
BEGIN
  I := 5; C := 'A'; B := TRUE; R := 1.5;
  J := I DIV (I - 5)
END.
