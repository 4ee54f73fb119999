/* A bounded buffer of two slots, two producers and two consumers of five items each. */
#define SIZE 2
#define ITEMS 5
byte slots[SIZE];
byte inpos, outpos;
short total;
byte free = SIZE, filled = 0, mutex = 1;

inline wait(s) { atomic { s > 0; s-- } }
inline signal(s) { s++ }

proctype Producer() {
    byte k = 1;
    do
    :: k <= ITEMS ->
        wait(free); wait(mutex);
        slots[inpos] = k;
        inpos = (inpos + 1) % SIZE;
        signal(mutex); signal(filled);
        k++
    :: else -> break
    od
}

proctype Consumer() {
    byte k = 1;
    do
    :: k <= ITEMS ->
        wait(filled); wait(mutex);
        total = total + slots[outpos];
        outpos = (outpos + 1) % SIZE;
        signal(mutex); signal(free);
        k++
    :: else -> break
    od
}

init {
    atomic { run Producer(); run Producer(); run Consumer(); run Consumer() }
}
