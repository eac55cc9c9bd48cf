"""Small helpers of bench/endpoints, one a subcommand:

  ports N             N free loopback TCP ports, one a line (held together
                      while chosen, so they differ)
  silent PORT...      accepts on each 127.0.0.1 port and never speaks,
                      holding every socket, until killed; prints "ready"
  measure OUT CMD...  runs CMD, its stdout to the file OUT line by line, and
                      prints its wall seconds, CPU seconds (user + sys), peak
                      resident KiB, the most descriptors it held (sampled
                      every 5 ms), its status, the seconds from its start to
                      its first line of output and to its last, and the lines
"""
import os
import selectors
import socket
import subprocess
import sys
import threading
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


def measure(out, command):
    # /usr/bin/time gives the peak memory: a child forked from this Python
    # would count the parent's pages in its own peak.
    peak_file = out + ".peak"
    start = time.monotonic()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    most = [0]
    done = threading.Event()

    def sample():
        path = None
        while not done.is_set():
            try:
                if path is None:
                    with open("/proc/%d/task/%d/children" % (child.pid, child.pid)) as f:
                        pids = f.read().split()
                    if pids:
                        path = "/proc/%s/fd" % pids[0]
                else:
                    most[0] = max(most[0], len(os.listdir(path)))
            except OSError:
                pass
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    first = last = None
    lines = 0
    with open(out, "wb") as sink:
        for line in child.stdout:
            last = time.monotonic()
            if first is None:
                first = last
            lines += 1
            sink.write(line)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    done.set()
    sampler.join()
    code = os.waitstatus_to_exitcode(status)
    child.returncode = code
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    print("%.3f %.3f %d %d %d %s %s %d" % (
        wall, usage.ru_utime + usage.ru_stime, peak, most[0], code,
        "-" if first is None else "%.3f" % (first - start),
        "-" if last is None else "%.3f" % (last - start), lines))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "ports":
        ports(int(args[0]))
    elif command == "silent":
        silent(args)
    elif command == "measure":
        measure(args[0], args[1:])
    else:
        sys.exit("endpoint_helpers: unknown command " + command)
