# CPython twin of SIEVE.PAS.
ROUNDS = 80


def main():
    n = 300
    count = 0
    for _ in range(ROUNDS):
        for _ in range(1000):
            flags = [True] * (n + 1)
            count = 0
            for i in range(2, n + 1):
                if flags[i]:
                    count += 1
                    j = i + i
                    while j <= n:
                        flags[j] = False
                        j += i
    print(f"PRIMES UP TO {n}: {count}")


main()
