# CPython twin of FIB.PAS.
ROUNDS = 360


def fib(k):
    if k < 2:
        return k
    return fib(k - 1) + fib(k - 2)


def main():
    f = 0
    for _ in range(ROUNDS):
        f = fib(23)
    print(f"FIB(23) = {f}")


main()
