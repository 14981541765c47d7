"""Tests of the Python module karven: reading, instances from lists, solving
against a brute force, the messages of bad input (the same as the karven
program's), the GIL released while solving, and Ctrl-C.

Run with the interpreter the module was built for, the module on the path:
    PYTHONPATH=BUILD/python python3 -m pytest tests/python
The comparisons with the karven program use KARVEN_PROGRAM, or the program
of the build folder the module comes from.
"""

import itertools
import os
import random
import signal
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

import karven

SOURCE = Path(__file__).resolve().parents[2]
HERE = Path(__file__).resolve().parent


def program():
    given = os.environ.get("KARVEN_PROGRAM")
    path = Path(given) if given else Path(karven.__file__).resolve().parent.parent / "karven"
    return path if path.is_file() and os.access(path, os.X_OK) else None


LINE12_TIMES = [6, 4, 5, 7, 3, 8, 2, 6, 5, 4, 7, 3]  # examples/line12.in2

# The instance of the README: tsum 16.
TIMES = [5, 3, 6, 2]
ARCS = [(1, 2), (1, 3), (2, 4), (3, 4)]


def hard_instance():
    """600 tasks of 20 to 400 and precedences between near tasks at c = 1000:
    the first solutions come within a tenth of a second, and the line stays
    a station above the bound for longer than any test waits (20 s on 15
    threads; the 300 tasks of the same kind came to be proven in 0.7 s)."""
    rng = random.Random(3)
    times = [rng.randint(20, 400) for _ in range(600)]
    arcs = [(i, j) for i in range(1, 601) for j in range(i + 1, min(600, i + 8) + 1) if rng.random() < 0.3]
    return karven.Instance(times, arcs)


def brute_force(times, arcs, c):
    """The fewest stations, by a shortest path over the sets of tasks done
    (closed under predecessors), one station a step; None when a task is
    longer than c."""
    n = len(times)
    if any(t > c for t in times):
        return None
    preds = [0] * n
    for i, j in arcs:
        preds[j - 1] |= 1 << (i - 1)
    full = (1 << n) - 1
    load = [sum(times[k] for k in range(n) if s >> k & 1) for s in range(full + 1)]

    def closed(s):
        return all(preds[k] & ~s == 0 for k in range(n) if s >> k & 1)

    steps = {0: 0}
    frontier = [0]
    while full not in steps:
        following = []
        for done in frontier:
            rest = full & ~done
            station = rest
            while station:  # every non-empty subset of the tasks left
                if load[station] <= c and closed(done | station) and done | station not in steps:
                    steps[done | station] = steps[done] + 1
                    following.append(done | station)
                station = (station - 1) & rest
        frontier = following
    return steps[full]


def assert_sound(times, arcs, c, result):
    stations = result.stations
    assignment = result.assignment
    assert len(assignment) == len(times)
    assert all(1 <= s <= stations for s in assignment)
    assert set(assignment) == set(range(1, stations + 1))
    for i, j in arcs:
        assert assignment[i - 1] <= assignment[j - 1]
    for s in range(1, stations + 1):
        assert sum(t for t, a in zip(times, assignment) if a == s) <= c


def test_read_plain_and_tagged_files(tmp_path):
    plain = karven.read(SOURCE / "examples" / "line12.in2")
    assert plain.n == 12
    assert plain.times == LINE12_TIMES
    assert plain.precedences[:3] == [(1, 2), (1, 3), (2, 4)]
    assert plain.cycle_time is None
    assert plain.name == str(SOURCE / "examples" / "line12.in2")
    result = karven.solve(plain, 20)
    assert (result.status, result.stations, result.lower_bound, result.cycle_time) == ("optimal", 4, 4, 20)
    assert_sound(plain.times, plain.precedences, 20, result)

    tagged = tmp_path / "small.alb"
    tagged.write_text(
        "<number of tasks>\n4\n<cycle time>\n7\n<task times>\n1 5\n2 3\n3 6\n4 2\n"
        "<precedence relations>\n1,2\n1,3\n2,4\n3,4\n<end>\n"
    )
    instance = karven.read(str(tagged))
    assert (instance.n, instance.times, instance.precedences, instance.cycle_time) == (4, TIMES, ARCS, 7)
    result = karven.solve(instance)  # the cycle time of the file
    assert (result.cycle_time, result.stations) == (7, 3)
    assert karven.solve(instance, cycle_time=10).stations == 2


# c -> status, stations, assignment, reason. At c = 10 and 8 only {1,2} {3,4}
# gives two stations (5 + 6 > 10); at 7 and 6 task 3 stands alone; at 5 it
# is longer than c.
@pytest.mark.parametrize(
    "c, status, stations, assignment, reason",
    [
        (10, "optimal", 2, [1, 1, 2, 2], None),
        (8, "optimal", 2, [1, 1, 2, 2], None),
        (7, "optimal", 3, [1, 3, 2, 3], None),
        (6, "optimal", 3, [1, 3, 2, 3], None),
        (5, "infeasible", None, None, "task 3 has time 6, above the cycle time 5"),
    ],
)
def test_hand_worked_instance(c, status, stations, assignment, reason):
    instance = karven.Instance(TIMES, ARCS)
    assert (instance.n, instance.cycle_time, instance.name) == (4, None, None)
    result = karven.solve(instance, c)
    assert (result.status, result.stations, result.assignment, result.reason) == (status, stations, assignment, reason)
    assert result.upper_bound == stations
    if stations is not None:
        assert result.lower_bound == stations
        last = result.history[-1]
        assert (last["lower_bound"], last["upper_bound"]) == (stations, stations)
        assert all(set(event) == {"seconds", "lower_bound", "upper_bound", "nodes", "source"} for event in result.history)
        assert result.history[0]["upper_bound"] is None or result.history[0]["upper_bound"] >= stations


def test_upper_bound_and_empty_instance():
    instance = karven.Instance(TIMES, ARCS)
    refused = karven.solve(instance, 10, upper_bound=1)
    assert (refused.status, refused.stations, refused.assignment, refused.reason) == (
        "infeasible", None, None, "no solution with at most 1 station")
    assert karven.solve(instance, 10, upper_bound=2).stations == 2
    empty = karven.solve(karven.Instance([], []), 10)
    assert (empty.status, empty.stations, empty.assignment) == ("optimal", 0, [])


def test_u_line_shares_stations_between_the_legs():
    """5 -> 8 -> 2 -> 5 with c = 10: three straight stations, two on a U,
    where the first and the last task share one; of type 2, c = 10 for two."""
    instance = karven.Instance([5, 8, 2, 5], [(1, 2), (2, 3), (3, 4)])
    straight = karven.solve(instance, 10)
    assert (straight.stations, straight.legs) == (3, None)
    u = karven.solve(instance, 10, u_line=True)
    assert (u.status, u.stations) == ("optimal", 2)
    assert u.assignment[0] == u.assignment[3]
    assert sorted([u.legs[0], u.legs[3]]) == ["entry", "exit"]
    assert 'data-leg="exit"' in u.svg()
    two = karven.solve_stations(instance, 2, u_line=True)
    assert (two.status, two.cycle_time, two.stations) == ("optimal", 10, 2)
    assert len(two.legs) == 4
    assert karven.solve_stations(instance, 2).cycle_time == 13


def test_random_instances_against_brute_force():
    rng = random.Random(13)
    for case in range(80):
        n = rng.randint(1, 8)
        c = rng.randint(5, 20)
        times = [rng.randint(0, c + 2 if case % 10 == 0 else c) for _ in range(n)]
        arcs = [(i, j) for i, j in itertools.combinations(range(1, n + 1), 2) if rng.random() < 0.3]
        instance = karven.Instance(times, arcs)
        optimum = brute_force(times, arcs, c)
        result = karven.solve(instance, c, threads=1 + case % 2)
        label = f"times {times} arcs {arcs} c {c}"
        if optimum is None:
            assert result.status == "infeasible", label
            continue
        assert (result.status, result.stations, result.lower_bound) == ("optimal", optimum, optimum), label
        assert_sound(times, arcs, c, result)
        if optimum > 1:
            below = karven.solve(instance, c, upper_bound=optimum - 1)
            assert (below.status, below.stations) == ("infeasible", None), label


def test_svg_draws_the_solution_as_the_program_does(tmp_path):
    """Each task a segment in the bar of its station, the name in the
    header; the same document as karven --svg."""
    path = str(SOURCE / "examples" / "line12.in2")
    result = karven.solve(karven.read(path), 20)
    document = ElementTree.fromstring(result.svg().encode())
    space = "{http://www.w3.org/2000/svg}"
    assert document.find(f"{space}text[@class='title']").text == path
    drawn = {}
    for station in document.iter(f"{space}g"):
        if station.get("class") == "station":
            for segment in station.iter(f"{space}rect"):
                if "task" in segment.get("class").split():
                    drawn[int(segment.get("data-task"))] = int(station.get("data-station"))
    assert drawn == {task: station for task, station in enumerate(result.assignment, start=1)}
    assert 'class="title" x="16" y="24">line 12<' in result.svg(name="line 12")
    binary = program()
    if binary is not None:
        subprocess.run([str(binary), "-q", "-c", "20", path, "--svg", str(tmp_path / "line.svg")],
                       check=True, capture_output=True)
        assert (tmp_path / "line.svg").read_text() == result.svg()
    # without a solution the header alone, with the status
    header = karven.solve(karven.Instance(TIMES, ARCS), 5).svg()
    assert "status: infeasible (task 3 has time 6, above the cycle time 5)" in header
    assert "data-task" not in header and ">instance<" in header


def test_stations_against_brute_force():
    """The smallest cycle time of m stations: the first c from the longest
    task up whose fewest stations are at most m."""
    rng = random.Random(31)
    for case in range(40):
        n = rng.randint(1, 7)
        times = [rng.randint(0, 9) for _ in range(n)]
        arcs = [(i, j) for i, j in itertools.combinations(range(1, n + 1), 2) if rng.random() < 0.3]
        m = rng.randint(1, n + 1)
        smallest = max(max(times), 1)
        while brute_force(times, arcs, smallest) > m:
            smallest += 1
        result = karven.solve_stations(karven.Instance(times, arcs), m, threads=1 + case % 2)
        label = f"times {times} arcs {arcs} m {m}"
        assert (result.status, result.cycle_time, result.cycle_lower_bound) == ("optimal", smallest, smallest), label
        assert result.stations == min(m, n), label
        assert_sound(times, arcs, smallest, result)


# Bad input that only Python can give, and the texts it is refused with.
@pytest.mark.parametrize(
    "call, kind, message",
    [
        (lambda: karven.Instance([1, -2], []), ValueError,
         "Task 2 has time -2; task times must lie within 0 to 1000000000000000!"),
        (lambda: karven.Instance([1, 10**15 + 1], []), ValueError,
         "Task 2 has time 1000000000000001; task times must lie within 0 to 1000000000000000!"),
        (lambda: karven.Instance([1, 2], [(2, 1)]), ValueError, "Graph is not numbered topologically!"),
        (lambda: karven.Instance([1, 2], [(1, 1)]), ValueError, "Graph is not numbered topologically!"),
        (lambda: karven.Instance([1, 2], [(1, 3)]), ValueError, "Precedence relation 1,3 names a task outside 1 to 2!"),
        (lambda: karven.Instance([1, 2], [(0, 2)]), ValueError, "Precedence relation 0,2 names a task outside 1 to 2!"),
        (lambda: karven.Instance([10**15] * 9300, []), ValueError,
         "the sum of the task times exceeds 9223372036854775807"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS)), ValueError,
         "the instance holds no cycle time; give one with cycle_time=C"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 0), ValueError,
         "cycle_time: expected a whole number from 1 to 1000000000000000, got 0"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 2**64), ValueError,
         "cycle_time: expected a whole number from 1 to 1000000000000000, got 18446744073709551616"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), "10"), TypeError, "cycle_time: expected an int, got str"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, time_limit=-1), ValueError,
         "time_limit: expected a number of seconds from 0 to 1000000000, got -1"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, time_limit=float("nan")), ValueError,
         "time_limit: expected a number of seconds from 0 to 1000000000, got nan"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, threads=0), ValueError,
         "threads: expected a whole number of threads from 1 to 4096, got 0"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, upper_bound=0), ValueError,
         "upper_bound: expected a whole number of stations from 1 to 1000000000000000000, got 0"),
        (lambda: karven.solve_stations(karven.Instance(TIMES, ARCS), 0), ValueError,
         "stations: expected a whole number of stations from 1 to 1000000000000000000, got 0"),
        (lambda: karven.read(""), ValueError, 'read: expected a file name, got ""'),
        (lambda: karven.solve(None, 5), TypeError, "instance: expected a karven.Instance, got NoneType"),
        (lambda: karven.solve(None), TypeError, "instance: expected a karven.Instance, got NoneType"),
        (lambda: karven.solve_stations(None, 3), TypeError, "instance: expected a karven.Instance, got NoneType"),
        (lambda: karven.solve(karven.Instance.__new__(karven.Instance), 5), TypeError,
         "instance: expected a karven.Instance made by its constructor, got one that was not initialised"),
        (lambda: karven.Instance.__new__(karven.Instance).n, TypeError,
         "self: expected a karven.Instance made by its constructor, got one that was not initialised"),
        (lambda: repr(karven.Instance.__new__(karven.Instance)), TypeError,
         "self: expected a karven.Instance made by its constructor, got one that was not initialised"),
        (lambda: karven.Result.__new__(karven.Result).status, TypeError,
         "self: expected a karven.Result made by its constructor, got one that was not initialised"),
        (lambda: karven.Instance([1, 2.5], []), TypeError, "times: expected ints, got float"),
        (lambda: karven.Instance("12", []), TypeError, "times: expected a list of ints, got str"),
        (lambda: karven.Instance([1, 2], [(1, 2, 3)]), TypeError, "precedences: expected pairs of ints, got (1, 2, 3)"),
        (lambda: karven.read("no/such/file.in2"), ValueError, "no/such/file.in2: no such file or directory"),
        (lambda: karven.read("/proc/self/mem"), ValueError, "/proc/self/mem: read error: input/output error"),
    ],
)
def test_bad_input_raises_with_its_message(call, kind, message):
    with pytest.raises(kind) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("times, arcs", [([1, 2**63], []), ([2**64 + 5], []), ([1, -2**63 - 1], [])])
def test_times_beyond_64_bits_get_the_range_message(times, arcs):
    # the reader's message, naming the limit (as for such a number in a file)
    with pytest.raises(ValueError, match="task times must lie within 0 to 1000000000000000!"):
        karven.Instance(times, arcs)


def test_precedence_beyond_64_bits_names_a_task_outside():
    with pytest.raises(ValueError, match="names a task outside 1 to 2!"):
        karven.Instance([1, 2], [(1, 2**64)])


def test_one_station_and_one_chain_of_100000_tasks():
    # a station of every task: its loads are built without a recursion per task
    result = karven.solve(karven.Instance([1] * 100000, []), cycle_time=10**15, threads=1)
    assert (result.status, result.stations) == ("optimal", 1)
    chain = karven.Instance([3] * 100000, [(j, j + 1) for j in range(1, 100000)])
    result = karven.solve(chain, cycle_time=1000, threads=1, time_limit=30)
    assert (result.status, result.stations) == ("optimal", 301)  # 333 tasks a station
    assert result.assignment == [1 + (j - 1) // 333 for j in range(1, 100001)]


DAEMON = """
import sys, threading, time
sys.path.insert(0, {here!r})
import karven
from test_karven import hard_instance
instance = hard_instance()
threading.Thread(target=lambda: karven.solve(instance, 1000, time_limit=60, threads=1), daemon=True).start()
time.sleep(0.5)
print("leaving", flush=True)
"""


def test_leaving_the_interpreter_while_a_daemon_thread_solves():
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(karven.__file__).parent)] + sys.path))
    start = time.monotonic()
    run = subprocess.run([sys.executable, "-c", DAEMON.format(here=str(HERE))], capture_output=True, text=True,
                         env=environment, timeout=30)
    assert (run.returncode, run.stdout, run.stderr) == (0, "leaving\n", "")
    assert time.monotonic() - start < 10  # the solve was stopped, not waited for


def program_cases(tmp_path):
    """(file, cycle time or None): the malformed corpus at c = 10, and files
    whose cycle time is missing or unusable."""
    cases = [(path, 10) for path in sorted((SOURCE / "tests" / "malformed").iterdir())]
    files = {
        "plain.in2": "4\n5\n3\n6\n2\n1,2\n-1,-1\n",
        "no-cycle.alb": "<number of tasks>\n1\n<task times>\n1 5\n<precedence relations>\n<end>\n",
        "word-cycle.alb": "<number of tasks>\n1\n<cycle time>\nten\n<task times>\n1 5\n<precedence relations>\n<end>\n",
        "zero-cycle.alb": "<number of tasks>\n1\n<cycle time>\n0\n<task times>\n1 5\n<precedence relations>\n<end>\n",
        "huge-cycle.alb": "<number of tasks>\n1\n<cycle time>\n1000000000000001\n<task times>\n1 5\n"
                          "<precedence relations>\n<end>\n",
        "cycle.alb": "<number of tasks>\n2\n<cycle time>\n6\n<task times>\n1 5\n2 4\n<precedence relations>\n<end>\n",
    }
    for name, text in files.items():
        (tmp_path / name).write_text(text)
        cases.append((tmp_path / name, None))
    cases.append((tmp_path / "missing.in2", None))
    cases.append((tmp_path, 10))  # a folder
    return cases


def test_same_outcome_and_messages_as_the_program(tmp_path):
    binary = program()
    if binary is None:
        pytest.skip("the karven program was not found next to the module; set KARVEN_PROGRAM")
    for path, cycle in program_cases(tmp_path):
        arguments = [str(binary), "-q", str(path)] + ([] if cycle is None else ["-c", str(cycle)])
        run = subprocess.run(arguments, capture_output=True, text=True, errors="replace", timeout=60)
        label = f"{path.name}: {run.stderr or run.stdout}"
        if run.returncode == 0:
            status, stations = (line.split(": ", 1)[1] for line in run.stdout.splitlines()[:2])
            result = karven.solve(karven.read(str(path)), cycle)
            assert result.status == status.split(" ")[0], label
            assert str(result.stations) == stations.replace("none", "None"), label
            continue
        assert run.returncode in (1, 2), label
        lines = run.stderr.splitlines()
        assert len(lines) == 1 and lines[0].startswith("karven: "), label
        with pytest.raises(ValueError) as raised:
            karven.solve(karven.read(str(path)), cycle)
        assert str(raised.value) == lines[0][len("karven: "):].replace("-c C", "cycle_time=C"), label


def test_solving_releases_the_gil():
    instance = hard_instance()
    stamps = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            stamps.append(time.monotonic())
            time.sleep(0.01)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        start = time.monotonic()
        result = karven.solve(instance, 1000, time_limit=1.0)
        end = time.monotonic()
    finally:
        stop.set()
        ticker.join()
    assert (result.status, result.timed_out) == ("feasible", True)
    # The other thread ran while the solve did, not only before and after.
    assert any(start + 0.2 < stamp < end - 0.2 for stamp in stamps)


CHILD = """
import signal, sys, time
# A child started from a shell without job control inherits SIGINT ignored,
# and Python then installs no handler; Ctrl-C at a terminal always has one.
signal.signal(signal.SIGINT, signal.default_int_handler)
sys.path.insert(0, {here!r})
import karven
from test_karven import hard_instance, TIMES, ARCS
instance = hard_instance()
print("solving", flush=True)
try:
    karven.solve(instance, 1000, time_limit=60)
    print("finished")
except KeyboardInterrupt as interrupt:
    result = interrupt.result
    print("interrupted", result.status, result.timed_out, len(result.assignment))
print(karven.solve(karven.Instance(TIMES, ARCS), 10).stations)
"""


def interrupted_child():
    """Starts the child, interrupts it half a second into its solve, and
    returns its output, its exit status and the seconds it took to end;
    None when it had not ended after 30 s."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(karven.__file__).parent)] + sys.path))
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(here=str(HERE))], stdout=subprocess.PIPE,
                             text=True, env=environment)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        output, _ = child.communicate(timeout=30)
        return output, child.returncode, time.monotonic() - sent
    except subprocess.TimeoutExpired:
        return None
    finally:
        child.kill()


def test_ctrl_c_stops_the_solve_with_the_best_result():
    ended = interrupted_child()
    assert ended is not None, "the interrupted solve did not end within 30 s"
    output, returncode, seconds = ended
    assert seconds < 5
    assert returncode == 0
    # the best line so far, then the module still solves
    assert output.splitlines() == ["interrupted feasible True 600", "2"]


def test_example_script():
    run = subprocess.run([sys.executable, str(SOURCE / "examples" / "solve.py"), str(SOURCE / "examples" / "line12.in2"),
                          "20"], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, PYTHONPATH=str(Path(karven.__file__).parent)))
    assert run.returncode == 0, run.stderr
    first, *stations = run.stdout.splitlines()
    assert first == "optimal: 4 stations of cycle time 20"
    tasks = []
    for number, line in enumerate(stations, start=1):
        head, listed = line.split(", tasks ")
        on = [int(task) for task in listed.split()]
        tasks += on
        assert head == f"station {number}: load {sum(LINE12_TIMES[task - 1] for task in on)}"
    assert len(stations) == 4 and sorted(tasks) == list(range(1, 13))


def brute_cycle_time(times, arcs, stations):
    """The smallest largest load over every assignment of tasks to stations 1..m with no arc backwards."""
    best = None
    for assignment in itertools.product(range(stations), repeat=len(times)):
        if any(assignment[i - 1] > assignment[j - 1] for i, j in arcs):
            continue
        loads = [0] * stations
        for task, station in enumerate(assignment):
            loads[station] += times[task]
        if best is None or max(loads) < best:
            best = max(loads)
    return max(best, 1)


def test_type_e_matches_a_brute_force_and_maps_names():
    rng = random.Random(11)
    for _ in range(25):
        n = rng.randint(1, 6)
        times = [rng.randint(1, 9) for _ in range(n)]
        arcs = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < 0.3]
        low = rng.randint(1, n)
        high = rng.randint(low, n + 1)
        names = [f"task {j}, \"{chr(0x3b1 + j)}\"" for j in range(n)]
        result = karven.solve_type_e(karven.Instance(times, arcs, names=names), stations_range=(low, high), threads=1)
        least = min(m * brute_cycle_time(times, arcs, m) for m in range(low, high + 1))
        assert result.status == "optimal"
        assert result.work_content == least == result.stations * result.cycle_time
        assert [count["stations"] for count in result.counts] == list(range(low, high + 1))
        assert sum(count["best"] for count in result.counts) == 1
        by_name = result.assignment_by_name
        assert set(by_name) == set(names)
        for i, j in arcs:
            assert by_name[names[i - 1]] <= by_name[names[j - 1]]


def test_named_instances_and_tables():
    line = karven.Instance([4, 3, 5], [("paint", "dry")], names=["dry", "paint", "pack, box"])
    # numbered in a topological order that keeps the given one where it can
    assert line.names == ["paint", "dry", "pack, box"]
    assert line.times == [3, 4, 5]
    assert line.precedences == [(1, 2)]
    result = karven.solve(line, cycle_time=7, threads=1)
    assert result.stations == 2
    assert result.assignment_by_name["paint"] <= result.assignment_by_name["dry"]
    assert sorted(name for station in result.station_tasks for name in station) == sorted(line.names)
    assert "paint (1)" in result.svg()
    table = karven.Instance.from_table('task,time,predecessors\n"a ""b""",2,\nc,1,"a ""b"""\n')
    assert table.names == ['a "b"', "c"] and table.precedences == [(1, 2)]
    assert karven.Instance([1, 2], [(1, 2)]).names is None
    for times, arcs, names, message in [
        ([1, 2], [("a", "b"), ("b", "a")], ["a", "b"], 'table: row 2, column 3 (predecessors): the predecessors form a cycle: "a" -> "b" -> "a"'),
        ([1, 2], [], ["a", "a"], 'table: row 3, column 1 (task): the name "a" is also the one of row 2'),
        ([1, 2], [], ["a"], "names: expected 2 names, one per time, got 1"),
        ([1, 2], [("a", "z")], ["a", "b"], 'precedences: unknown task "z"'),
    ]:
        with pytest.raises(ValueError) as raised:
            karven.Instance(times, arcs, names=names)
        assert str(raised.value) == message
