#!/usr/bin/python3
"""Runs one command and prints, on one line, its wall time, the CPU time it
and its children used, and the CPU time that the processes below a server
(its session processes, started and ended meanwhile) used in that time:

    cpu_of_run.py SERVER_PID COMMAND [ARGS...]
    -> "wall 2.170 client 1.402 server 2.195"

The server's side is sampled every 10 ms from /proc, so up to 10 ms per
session process at its very end can be missed. Exits with the command's
status."""
import os
import subprocess
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    result, todo = [], children(pid)
    while todo:
        child = todo.pop()
        result.append(child)
        todo += children(child)
    return result


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except (OSError, IndexError, ValueError):
        return None


def main():
    server = int(sys.argv[1])
    # Session processes left from an earlier run are not counted.
    before = {pid: cpu_ticks(pid) or 0 for pid in descendants(server)}
    last = {}
    start = time.monotonic()
    run = subprocess.Popen(sys.argv[2:])
    while True:
        for pid in descendants(server):
            ticks = cpu_ticks(pid)
            if ticks is not None:
                last[pid] = ticks - before.get(pid, 0)
        ended, status, usage = os.wait4(run.pid, os.WNOHANG)
        if ended:
            break
        time.sleep(0.01)
    wall = time.monotonic() - start
    client = usage.ru_utime + usage.ru_stime
    server_cpu = sum(last.values()) / TICKS
    print(f"wall {wall:.3f} client {client:.3f} server {server_cpu:.3f}")
    sys.exit(os.waitstatus_to_exitcode(status))


main()
