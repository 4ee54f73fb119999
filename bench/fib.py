# CPython twin of FIB.PAS.
def fib(k):
    if k < 2:
        return k
    return fib(k - 1) + fib(k - 2)


def main():
    f = 0
    for _ in range(60):
        f = fib(23)
    print(f"FIB(23) = {f}")


main()
