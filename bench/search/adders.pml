/* Three unguarded adders of five increments each. */
byte total;

proctype Adder() {
    byte i = 1, copy;
    do
    :: i <= 5 -> copy = total; total = copy + 1; i++
    :: else -> break
    od
}

init {
    atomic { run Adder(); run Adder(); run Adder() }
}
