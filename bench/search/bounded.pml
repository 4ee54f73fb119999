/* A bounded buffer of two slots, as in BOUNDED.PAS beside this file: two
   producers put five numbers each (1 to 5 and 6 to 10) and two consumers
   take five each and add them to total, which ends as 55. EMPTY counts
   the free slots, FULL the filled ones, MUTEX guards the slots, the
   positions and the total. */

#define NPROC 4
#define NSEM 3
#define EMPTY 0
#define FULL 1
#define MUTEX 2
#define SIZE 2
#define ITEMS 5
#include "sema.pml"

byte slots[SIZE];
byte inpos, outpos, total;

proctype Producer(byte me; byte first) {
    byte k = 1;
    do
    :: k <= ITEMS ->
        WAIT(EMPTY);
        WAIT(MUTEX);
        slots[inpos] = first + k;
        inpos = (inpos + 1) % SIZE;
        SIGNAL(MUTEX);
        SIGNAL(FULL);
        k++
    :: else -> break
    od
}

proctype Consumer(byte me) {
    byte k = 1;
    do
    :: k <= ITEMS ->
        WAIT(FULL);
        WAIT(MUTEX);
        total = total + slots[outpos];
        outpos = (outpos + 1) % SIZE;
        SIGNAL(MUTEX);
        SIGNAL(EMPTY);
        k++
    :: else -> break
    od
}

init {
    atomic {
        inpos = 0;
        outpos = 0;
        total = 0;
        sem[EMPTY] = SIZE;
        sem[FULL] = 0;
        sem[MUTEX] = 1;
        run Producer(0, 0);
        run Producer(1, 5);
        run Consumer(2);
        run Consumer(3)
    }
    _nr_pr == 1;
    printf("TOTAL %d\n", total)
}
