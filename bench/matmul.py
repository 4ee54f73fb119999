# CPython twin of MATMUL.PAS.
ROUNDS = 30000


def main():
    n = 10
    a = [[(i + j) % 10 for j in range(1, n + 1)] for i in range(1, n + 1)]
    b = [[(i * j) % 10 for j in range(1, n + 1)] for i in range(1, n + 1)]
    c = [[0] * n for _ in range(n)]
    for _ in range(ROUNDS):
        for i in range(n):
            for j in range(n):
                s = 0
                for k in range(n):
                    s = (s + a[i][k] * b[k][j]) % 10000
                c[i][j] = s
    s = 0
    for i in range(n):
        s = (s + c[i][i]) % 10000
    print(f"TRACE MOD 10000 = {s}, C[3,7] = {c[2][6]}")


main()
