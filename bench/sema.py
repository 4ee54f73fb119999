# CPython twin of SEMA.PAS: eight threads pass one semaphore around an
# update of a shared counter, which wraps as a 16-bit integer does.
import threading

ROUNDS = 40


def main():
    mutex = threading.Semaphore(1)
    state = {"count": 0, "done": 0}

    def worker():
        for _ in range(ROUNDS):
            for _ in range(20000):
                mutex.acquire()
                c = state["count"] + 1
                state["count"] = (c + 32768) % 65536 - 32768
                mutex.release()
        mutex.acquire()
        state["done"] += 1
        mutex.release()

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"WORKERS DONE {state['done']}, COUNT {state['count']}")


main()
