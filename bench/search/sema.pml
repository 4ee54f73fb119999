/* Semaphores as the interpreter has them. sem[s] is the number of units
   of semaphore s; susp[p] is 0 while process p is ready and 1 + s while
   it waits on s. There is no queue: the waiters of s are the processes
   whose susp holds 1 + s. WAIT takes a unit when there is one and blocks
   otherwise, leaving the value as it is; SIGNAL releases one waiter, any
   of them, and leaves the value as it is, or adds a unit when nobody
   waits. Each is one atomic step, and a released process goes on with
   the statement after its WAIT. A model defines NPROC (3 to 5), the
   number of its processes, and NSEM, the number of its semaphores; each
   process has its number 0 to NPROC - 1 in the local me. */

byte sem[NSEM];
byte susp[NPROC];

inline WAIT(s) {
    atomic {
        if
        :: sem[s] > 0 -> sem[s]--
        :: else -> susp[me] = s + 1
        fi;
        susp[me] == 0
    }
}

inline SIGNAL(s) {
    atomic {
        if
        :: susp[0] == s + 1 -> susp[0] = 0
        :: susp[1] == s + 1 -> susp[1] = 0
        :: susp[2] == s + 1 -> susp[2] = 0
#if NPROC > 3
        :: susp[3] == s + 1 -> susp[3] = 0
#endif
#if NPROC > 4
        :: susp[4] == s + 1 -> susp[4] = 0
#endif
        :: else -> sem[s]++
        fi
    }
}
