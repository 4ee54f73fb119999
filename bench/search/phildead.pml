/* Five philosophers as in PHILDEAD.PAS: left fork, then right, ten meals. */
#define MEALS 10
byte fork[5];
byte eaten[5];

inline wait(s) { atomic { s > 0; s-- } }
inline signal(s) { s++ }

proctype Philosopher(byte seat) {
    byte meal = 1;
    do
    :: meal <= MEALS ->
        wait(fork[seat]);
        wait(fork[(seat + 1) % 5]);
        eaten[seat]++;
        signal(fork[seat]);
        signal(fork[(seat + 1) % 5]);
        meal++
    :: else -> break
    od
}

init {
    byte i;
    for (i : 0 .. 4) { fork[i] = 1 }
    atomic {
        run Philosopher(0); run Philosopher(1); run Philosopher(2);
        run Philosopher(3); run Philosopher(4)
    }
}
