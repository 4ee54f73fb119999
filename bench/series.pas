program series;
{ Free Pascal twin of SERIES.PAS. }
const rounds = 1200;
var k, r : integer;
    sum, x : real;
begin
  for r := 1 to rounds do
  begin
    sum := 0;
    for k := 1 to 30000 do
    begin
      x := k;
      sum := sum + 1 / (x * x)
    end
  end;
  writeln('SUM = ', sum:14:10)
end.
