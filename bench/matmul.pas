program matmul;
{ Free Pascal twin of MATMUL.PAS. }
const n = 10;
      rounds = 30000;
type matrix = array [1..n, 1..n] of integer;
var a, b, c : matrix;
    i, j, k, r, s : integer;
begin
  for i := 1 to n do
    for j := 1 to n do
    begin
      a[i, j] := (i + j) mod 10;
      b[i, j] := (i * j) mod 10
    end;
  for r := 1 to rounds do
    for i := 1 to n do
      for j := 1 to n do
      begin
        s := 0;
        for k := 1 to n do
          s := (s + a[i, k] * b[k, j]) mod 10000;
        c[i, j] := s
      end;
  s := 0;
  for i := 1 to n do s := (s + c[i, i]) mod 10000;
  writeln('TRACE MOD 10000 = ', s:1, ', C[3,7] = ', c[3, 7]:1)
end.
