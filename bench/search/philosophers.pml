/* Five dining philosophers, as in examples/PHILDEAD.PAS: each takes the
   fork on his left, then the one on his right, eats (counted in eaten)
   and puts both down, MEALS times. All five holding their left forks is
   a deadlock: an invalid end state. With -DDOORKEEPER, as in
   examples/PHILSAFE.PAS: the semaphore ROOM lets at most four sit at the
   table at once, and every run ends. MEALS is 10 unless defined. */

#ifndef MEALS
#define MEALS 10
#endif
#define NPROC 5
#ifdef DOORKEEPER
#define NSEM 6
#define ROOM 5
#else
#define NSEM 5
#endif
#include "sema.pml"

byte eaten[5];

/* Fork i is semaphore i; the philosopher's seat is his process number. */
proctype Philosopher(byte me) {
    byte meal = 1;
    do
    :: meal <= MEALS ->
#ifdef DOORKEEPER
        WAIT(ROOM);
#endif
        WAIT(me);
        WAIT((me + 1) % 5);
        eaten[me] = eaten[me] + 1;
        SIGNAL(me);
        SIGNAL((me + 1) % 5);
#ifdef DOORKEEPER
        SIGNAL(ROOM);
#endif
        meal++
    :: else -> break
    od
}

init {
    byte i;
    atomic {
        for (i : 0 .. 4) {
            sem[i] = 1;
            eaten[i] = 0
        }
#ifdef DOORKEEPER
        sem[ROOM] = 4;
#endif
        for (i : 0 .. 4) {
            run Philosopher(i)
        }
    }
    _nr_pr == 1;
    for (i : 0 .. 4) {
        printf("PHILOSOPHER %d ATE %d MEALS\n", i, eaten[i])
    }
}
