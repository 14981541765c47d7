#!/usr/bin/env python3
"""Solves a problem file with karven and prints its stations.

    python3 examples/solve.py FILE [CYCLE_TIME]

Without CYCLE_TIME the <cycle time> of a tagged file is used. The search
stops after a minute with the best line found.
"""
import sys

import karven


def main(arguments):
    if len(arguments) not in (1, 2):
        sys.stderr.write(__doc__)
        return 2
    try:
        instance = karven.read(arguments[0])
        cycle_time = int(arguments[1]) if len(arguments) == 2 else None
        result = karven.solve(instance, cycle_time, time_limit=60)
    except ValueError as error:
        print(f"solve.py: {error}", file=sys.stderr)
        return 1
    if result.stations is None:
        print(f"{result.status}: no line ({result.reason or 'none found in time'})")
        return 0
    print(f"{result.status}: {result.stations} stations of cycle time {result.cycle_time}")
    for station in range(1, result.stations + 1):
        tasks = [task for task, where in enumerate(result.assignment, start=1) if where == station]
        load = sum(instance.times[task - 1] for task in tasks)
        print(f"station {station}: load {load}, tasks {' '.join(map(str, tasks))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
