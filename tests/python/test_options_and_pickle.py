"""Tests of the solve options seed, memory and on_bound, and of pickling
results and instances (as multiprocessing does), against the brute force of
test_karven and the solve's own history.
"""

import multiprocessing
import pickle
import random

import pytest

import karven
from test_karven import ARCS, TIMES, assert_sound, brute_force, hard_instance


def random_line(rng, n):
    times = [rng.randint(1, 6) for _ in range(n)]
    arcs = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1) if rng.random() < 0.2]
    return times, arcs


def test_seed_and_memory_give_proven_optima():
    rng = random.Random(17)
    for _ in range(10):
        times, arcs = random_line(rng, rng.randint(4, 11))
        instance = karven.Instance(times, arcs)
        for seed, memory in [(0, 1), (7, 64), (10**18, None)]:
            result = karven.solve(instance, 10, threads=1, seed=seed, memory=memory)
            assert result.status == "optimal"
            assert result.stations == brute_force(times, arcs, 10)
            assert_sound(times, arcs, 10, result)
        stations = karven.solve_stations(instance, 2, threads=1, seed=3, memory=16)
        assert stations.status == "optimal"
        assert brute_force(times, arcs, stations.cycle_time) <= 2


@pytest.mark.parametrize(
    "call, kind, message",
    [
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, seed=-1), ValueError,
         "seed: expected a whole number from 0 to 1000000000000000000, got -1"),
        (lambda: karven.solve(karven.Instance(TIMES, ARCS), 10, memory=0), ValueError,
         "memory: expected a whole number of megabytes from 1 to 1000000000, got 0"),
        (lambda: karven.solve_stations(karven.Instance(TIMES, ARCS), 2, memory="1"), TypeError,
         "memory: expected an int, got str"),
    ],
)
def test_bad_options_raise_with_their_message(call, kind, message):
    with pytest.raises(kind) as raised:
        call()
    assert str(raised.value) == message


def test_on_bound_sees_every_improvement_in_order():
    for solve in (lambda on: karven.solve(hard_instance(), 1000, time_limit=0.5, threads=1, on_bound=on),
                  lambda on: karven.solve_stations(karven.Instance(TIMES, ARCS), 2, threads=1, on_bound=on)):
        seen = []
        result = solve(seen.append)
        assert seen == result.history
        assert seen, "no bound was reported"
        lowers = [event["lower_bound"] for event in seen]
        assert lowers == sorted(lowers)


def test_an_exception_of_on_bound_stops_the_solve():
    calls = []

    def refuse(event):
        calls.append(event)
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough") as raised:
        karven.solve(hard_instance(), 1000, time_limit=30, threads=1, on_bound=refuse)
    assert len(calls) == 1
    assert raised.value.result.seconds < 10  # stopped, not run to the limit


def fields(result):
    return (result.status, result.stations, result.lower_bound, result.upper_bound, result.assignment,
            result.cycle_time, result.cycle_lower_bound, result.seconds, result.nodes, result.timed_out,
            result.reason, result.history)


def stations_of(pair):
    times, arcs = pair
    return karven.solve(karven.Instance(times, arcs), 10, threads=1)


def test_results_and_instances_pickle():
    instance = karven.Instance(TIMES, ARCS)
    for result in (karven.solve(instance, 10), karven.solve(instance, 5), karven.solve_stations(instance, 3),
                   karven.solve(hard_instance(), 1000, time_limit=0.2, threads=1)):
        copy = pickle.loads(pickle.dumps(result))
        assert fields(copy) == fields(result)
        assert copy.svg() == result.svg()
    again = pickle.loads(pickle.dumps(instance))
    assert (again.n, again.times, again.precedences, again.cycle_time) == (4, TIMES, ARCS, None)
    assert karven.solve(again, 10).stations == karven.solve(instance, 10).stations
    named = karven.Instance([4, 3, 5], [("paint", "dry")], names=["dry", "paint", "box"])
    named_again = pickle.loads(pickle.dumps(named))
    assert (named_again.names, named_again.times, named_again.precedences) == (named.names, named.times,
                                                                                named.precedences)
    solved = pickle.loads(pickle.dumps(karven.solve(named, cycle_time=7, threads=1)))
    assert solved.assignment_by_name == karven.solve(named, cycle_time=7, threads=1).assignment_by_name

    # across processes, as multiprocessing sends them
    rng = random.Random(5)
    lines = [random_line(rng, 8) for _ in range(4)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(stations_of, lines)
    for (times, arcs), result in zip(lines, results):
        assert result.stations == brute_force(times, arcs, 10)
        assert_sound(times, arcs, 10, result)
