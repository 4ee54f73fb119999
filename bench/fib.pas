program fib;
{ Free Pascal twin of FIB.PAS. }
const rounds = 360;
var r, f : integer;

function outer(n : integer) : integer;
  function fib(k : integer) : integer;
  begin
    if k < 2 then fib := k
    else fib := fib(k - 1) + fib(k - 2)
  end;
begin
  outer := fib(n)
end;

begin
  for r := 1 to rounds do f := outer(23);
  writeln('FIB(23) = ', f:1)
end.
