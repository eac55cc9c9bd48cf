"""Small helpers of bench/endpoints, one a subcommand:

  ports N             N free loopback TCP ports, one a line (held together
                      while chosen, so they differ)
  silent PORT...      accepts on each 127.0.0.1 port and never speaks,
                      holding every socket, until killed; prints "ready"
  fdmax PID           samples /proc/PID/fd every 5 ms until PID ends and
                      prints the most descriptors seen
  stream START_NS     reads stdin to its end and prints the seconds from
                      START_NS (CLOCK_REALTIME, ns) to the first line, to
                      the last, and the number of lines
"""
import os
import selectors
import socket
import sys
import time


def ports(n):
    held = []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        held.append(s)
    for s in held:
        print(s.getsockname()[1])
    for s in held:
        s.close()


def silent(port_list):
    sel = selectors.DefaultSelector()
    for p in port_list:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", int(p)))
        s.listen(1024)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    print("ready", flush=True)
    held = []
    while True:
        for key, _ in sel.select():
            try:
                conn, _ = key.fileobj.accept()
            except BlockingIOError:
                continue
            held.append(conn)  # never read, never written, never closed


def fdmax(pid):
    most = 0
    path = "/proc/%s/fd" % pid
    while True:
        try:
            most = max(most, len(os.listdir(path)))
        except (FileNotFoundError, ProcessLookupError):
            break
        time.sleep(0.005)
    print(most)


def stream(start_ns):
    start = int(start_ns) / 1e9
    first = last = None
    lines = 0
    for _ in sys.stdin.buffer:
        last = time.time()
        if first is None:
            first = last
        lines += 1
    if first is None:
        print("- - 0")
    else:
        print("%.3f %.3f %d" % (first - start, last - start, lines))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "ports":
        ports(int(args[0]))
    elif command == "silent":
        silent(args)
    elif command == "fdmax":
        fdmax(args[0])
    elif command == "stream":
        stream(args[0])
    else:
        sys.exit("endpoint_helpers: unknown command " + command)
