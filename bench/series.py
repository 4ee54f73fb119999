# CPython twin of SERIES.PAS.
ROUNDS = 1200


def main():
    total = 0.0
    for _ in range(ROUNDS):
        total = 0.0
        for k in range(1, 30001):
            x = float(k)
            total = total + 1 / (x * x)
    print(f"SUM = {total:14.10f}")


main()
