program sema;
{ Free Pascal twin of SEMA.PAS: the eight workers run one after another,
  since the language has no processes; the counter wraps as a 16-bit
  integer does. }
const rounds = 40;
var count, done, w, r, k : integer;
begin
  count := 0;
  done := 0;
  for w := 1 to 8 do
  begin
    for r := 1 to rounds do
      for k := 1 to 20000 do
        count := count + 1;
    done := done + 1
  end;
  writeln('WORKERS DONE ', done:1, ', COUNT ', count:1)
end.
