#!/usr/bin/env python3
"""Times a shell command for the peer scripts: the best wall-clock time of N
runs, the CPU time (user + system, children included) of that run and the
peak resident memory of its largest process.

  timing.py [--log FILE] RUNS 'shell command'
      prints: WALL_SECONDS CPU_SECONDS PEAK_KIB

The command runs in bash; its output goes to FILE (default: discarded). A run that fails
ends the timing with the command's exit status, nothing printed.
"""
import os
import subprocess
import sys
import time


def run_once(command, log):
    """Wall seconds, CPU seconds and peak KiB of one run, or the exit status."""
    with open(log, 'wb') as out:
        start = time.monotonic()
        process = subprocess.Popen(command, shell=True, executable='/bin/bash', stdout=out,
                                   stderr=subprocess.STDOUT)
        # wait4 gives the usage of this run alone: the shell and every
        # process it waited for, the largest of them for the peak.
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        return process.returncode
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    args = sys.argv[1:]
    log = os.devnull
    if args[0] == '--log':
        log, args = args[1], args[2:]
    runs, command = int(args[0]), args[1]
    best = None
    for _ in range(runs):
        result = run_once(command, log)
        if isinstance(result, int):
            sys.exit(result if result > 0 else 1)
        if best is None or result[0] < best[0]:
            best = result
    print(f"{best[0]:.3f} {best[1]:.3f} {best[2]}")


main()
