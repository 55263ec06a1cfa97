#!/usr/bin/env python3
"""What the start of a capture costs a client of ser2net, the two ways of keeping "fresh data":
the connection kept between captures and what arrived meanwhile read and dropped, against a
new connection per capture. Each of ROUNDS captures follows a pause of 50 ms (a frame drawn);
the figure is the time from the capture's start to its first fresh byte, and the CPU used.
Usage: bench/network_open_cost.py HOST PORT [ROUNDS]   (ser2net serving a converter there)"""
import socket
import statistics
import sys
import time


def first_byte(connection):
    connection.setblocking(True)
    while not connection.recv(1):
        raise SystemExit("the server closed the connection")


def kept(host, port, rounds):
    connection = socket.create_connection((host, port), timeout=5)
    waits, dropped = [], 0
    for _ in range(rounds):
        time.sleep(0.05)
        start = time.perf_counter()
        connection.setblocking(False)
        try:
            while True:
                got = connection.recv(65536)
                if not got:
                    raise SystemExit("the server closed the connection")
                dropped += len(got)
        except BlockingIOError:
            pass
        first_byte(connection)
        waits.append(time.perf_counter() - start)
    connection.close()
    return waits, dropped / rounds


def anew(host, port, rounds):
    waits = []
    for _ in range(rounds):
        time.sleep(0.05)
        start = time.perf_counter()
        connection = socket.create_connection((host, port), timeout=5)
        first_byte(connection)
        waits.append(time.perf_counter() - start)
        connection.close()
    return waits


def report(name, waits, cpu_s, rounds, extra=""):
    print(f"  {name}: first fresh byte after {statistics.median(waits) * 1000:.2f} ms median "
          f"({max(waits) * 1000:.2f} ms at most), {cpu_s / rounds * 1e6:.0f} µs CPU per capture{extra}")


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    print(f"a capture's start over {rounds} captures, a 50 ms pause before each:")
    cpu = time.process_time()
    waits, dropped = kept(host, port, rounds)
    report("connection kept, the pause drained", waits, time.process_time() - cpu, rounds,
           f", {dropped:.0f} bytes dropped per capture")
    cpu = time.process_time()
    waits = anew(host, port, rounds)
    report("a new connection per capture      ", waits, time.process_time() - cpu, rounds)


if __name__ == "__main__":
    main()
