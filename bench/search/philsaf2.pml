/* PHILSAFE with two meals: at most four philosophers in the room. */
#define MEALS 2
byte fork[5];
byte eaten[5];
byte room = 4;

inline wait(s) { atomic { s > 0; s-- } }
inline signal(s) { s++ }

proctype Philosopher(byte seat) {
    byte meal = 1;
    do
    :: meal <= MEALS ->
        wait(room);
        wait(fork[seat]);
        wait(fork[(seat + 1) % 5]);
        eaten[seat]++;
        signal(fork[seat]);
        signal(fork[(seat + 1) % 5]);
        signal(room);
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
