program sieve;
{ Free Pascal twin of SIEVE.PAS. }
const n = 300;
      rounds = 80;
var flags : array [2..n] of boolean;
    i, j, r, q, count : integer;
begin
  for r := 1 to rounds do
    for q := 1 to 1000 do
    begin
      for i := 2 to n do flags[i] := true;
      count := 0;
      for i := 2 to n do
        if flags[i] then
        begin
          count := count + 1;
          j := i + i;
          while j <= n do
          begin
            flags[j] := false;
            j := j + i
          end
        end
    end;
  writeln('PRIMES UP TO ', n:1, ': ', count:1)
end.
