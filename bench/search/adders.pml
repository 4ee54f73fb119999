/* Lost updates, as in examples/COUNTER.PAS with five increments: three
   processes each add 1 to total five times through a local copy, with no
   mutual exclusion, so the total can end below 15. */

#define INCREMENTS 5

byte total;

proctype Adder() {
    byte i = 1, copy;
    do
    :: i <= INCREMENTS ->
        copy = total;
        total = copy + 1;
        i++
    :: else -> break
    od
}

init {
    atomic {
        total = 0;
        run Adder();
        run Adder();
        run Adder()
    }
    _nr_pr == 1;
    printf("TOTAL = %d\n", total)
}
