#!/usr/bin/env python3
"""Times a shell command for the peer scripts: the best wall-clock time of N
runs and the CPU time (user + system, children included) of that run.

  timing.py RUNS 'shell command'    prints: WALL_SECONDS CPU_SECONDS
"""
import resource
import subprocess
import sys
import time


def cpu_of_children():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    runs, command = int(sys.argv[1]), sys.argv[2]
    best = None
    for _ in range(runs):
        cpu = cpu_of_children()
        start = time.monotonic()
        subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
        wall = time.monotonic() - start
        cpu = cpu_of_children() - cpu
        if best is None or wall < best[0]:
            best = (wall, cpu)
    print(f"{best[0]:.3f} {best[1]:.3f}")


main()
