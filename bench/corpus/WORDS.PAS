PROGRAM WORDS(OUTPUT);
{ Corpus: strings of characters in arrays of CHAR. A text of 60
  characters is built, split into words, every word reversed and
  checked for being a palindrome, the vowels counted, ROUNDS hundred times; a
  blank after the text ends the last word. }
CONST LEN = 60;
      ROUNDS = 1000;
VAR LINE : ARRAY [1..61] OF CHAR;
    WORD : ARRAY [1..20] OF CHAR;
    R, Q, I, K, START, NWORDS, PALINS, VOWELS : INTEGER;

PROCEDURE PUT(VAR AT : INTEGER; C : CHAR);
BEGIN
  AT := AT + 1;
  LINE[AT] := C
END;

FUNCTION ISVOWEL(C : CHAR) : BOOLEAN;
BEGIN
  ISVOWEL := (C = 'A') OR (C = 'E') OR (C = 'I') OR (C = 'O') OR (C = 'U')
END;

FUNCTION PALINDROME(N : INTEGER) : BOOLEAN;
VAR I : INTEGER;
    SAME : BOOLEAN;
BEGIN
  SAME := TRUE;
  FOR I := 1 TO N DIV 2 DO
    IF WORD[I] <> WORD[N + 1 - I] THEN SAME := FALSE;
  PALINDROME := SAME
END;

PROCEDURE REVERSE(N : INTEGER);
VAR I : INTEGER;
    C : CHAR;
BEGIN
  FOR I := 1 TO N DIV 2 DO
  BEGIN
    C := WORD[I];
    WORD[I] := WORD[N + 1 - I];
    WORD[N + 1 - I] := C
  END
END;

BEGIN
  K := 0;
  PUT(K, 'A'); PUT(K, 'N'); PUT(K, 'N'); PUT(K, 'A'); PUT(K, ' ');
  PUT(K, 'S'); PUT(K, 'E'); PUT(K, 'E'); PUT(K, 'S'); PUT(K, ' ');
  PUT(K, 'A'); PUT(K, ' ');
  PUT(K, 'R'); PUT(K, 'A'); PUT(K, 'C'); PUT(K, 'E'); PUT(K, 'C');
  PUT(K, 'A'); PUT(K, 'R'); PUT(K, ' ');
  PUT(K, 'A'); PUT(K, 'N'); PUT(K, 'D'); PUT(K, ' ');
  PUT(K, 'A'); PUT(K, ' ');
  PUT(K, 'K'); PUT(K, 'A'); PUT(K, 'Y'); PUT(K, 'A'); PUT(K, 'K'); PUT(K, ' ');
  PUT(K, 'O'); PUT(K, 'N'); PUT(K, ' ');
  PUT(K, 'T'); PUT(K, 'H'); PUT(K, 'E'); PUT(K, ' ');
  PUT(K, 'L'); PUT(K, 'E'); PUT(K, 'V'); PUT(K, 'E'); PUT(K, 'L'); PUT(K, ' ');
  PUT(K, 'R'); PUT(K, 'I'); PUT(K, 'V'); PUT(K, 'E'); PUT(K, 'R'); PUT(K, ' ');
  PUT(K, 'A'); PUT(K, 'T'); PUT(K, ' ');
  PUT(K, 'N'); PUT(K, 'O'); PUT(K, 'O'); PUT(K, 'N'); PUT(K, ' ');
  PUT(K, 'X');
  LINE[LEN + 1] := ' ';
  FOR R := 1 TO ROUNDS DO
  FOR Q := 1 TO 100 DO
  BEGIN
    NWORDS := 0;
    PALINS := 0;
    VOWELS := 0;
    I := 1;
    WHILE I <= LEN DO
    BEGIN
      WHILE (I < LEN) AND (LINE[I] = ' ') DO I := I + 1;
      START := I;
      K := 0;
      WHILE LINE[I] <> ' ' DO
      BEGIN
        K := K + 1;
        WORD[K] := LINE[I];
        IF ISVOWEL(LINE[I]) THEN VOWELS := VOWELS + 1;
        I := I + 1
      END;
      IF K > 0 THEN
      BEGIN
        NWORDS := NWORDS + 1;
        REVERSE(K);
        IF PALINDROME(K) THEN PALINS := PALINS + 1;
        REVERSE(K)
      END;
      I := I + 1
    END
  END;
  WRITELN('WORDS ', NWORDS:1, ', PALINDROMES ', PALINS:1, ', VOWELS ', VOWELS:1);
  FOR I := 1 TO 4 DO WRITE(LINE[I]);
  WRITELN
END.
