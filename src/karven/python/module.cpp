// The Python module karven: problems read from files or built from lists,
// solved by the karven solver. Problems are read and refused as the karven
// program reads and refuses them: a bad input raises ValueError with the
// program's message (without its leading "karven: ").
//
// A solve runs in a thread of its own while the calling thread waits with
// the GIL released, waking every 50 ms to run Python's signal handlers.
// When a handler raises (KeyboardInterrupt for Ctrl-C), the solve is told to
// stop, is waited for, and the exception propagates with the best result so
// far as its attribute `result`.
//
// A bound callback (on_bound) is called in the calling thread, with the
// GIL, from the same wait: the solve only queues its events, so that it
// never waits for Python. An exception raised by the callback stops the
// solve and propagates in the same way. Results and instances pickle (for
// multiprocessing): an instance by its times, precedences, cycle time and
// name, a result by every field it shows.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/assignmentCheck.h"
#include "io/uLineCheck.h"
#include "io/problemData.h"
#include "io/problemReader.h"
#include "karven/app/commandLine.h"
#include "karven/app/input.h"
#include "karven/app/picture.h"
#include "karven/app/report.h"
#include "karven/solver.h"
#include "karven/typee.h"
#include "io/taskTable.h"

namespace py = pybind11;

namespace karven {
namespace {

// Turns Python arguments into a problem and solver options, runs the solve on a worker thread and
// hands the checked outcome back as a Python object. Files, lists, tables and pickles all end in
// an Instance, whose problem is made from its data by inputProblem. The solve functions build the
// options, start a SolveThread and poll it from the calling thread, which alone touches Python
// objects. Caller and worker share a stop flag and, for solve and solve_stations, a locked event
// queue; the outcome is read only after the join. The module block at the end binds all this to
// Python names.
struct Instance {
    std::string file;  // as given to read(); empty for an instance built from lists
    ProblemData data;  // as read: the check of a solution uses it, not the solver's problem
    // Made from data by inputProblem; each solve takes its own shared reference to it.
    std::shared_ptr<const Problem> problem;
};

// Surfaces in Python as ValueError. It never returns, so callers need no return statement after
// it.
[[noreturn]] void refuse(const std::string& message) { throw py::value_error(message); }

// Whether the interpreter is shutting down. A thread that takes the GIL
// back then is ended by pthread_exit, whose unwinding through the frames of
// C++ aborts the process ("terminate called without an active exception").
bool finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// Waits for the end of the process, which does not wait for this thread.
[[noreturn]] void park() {
    // sleep_for comes back after its hour, so it is repeated: a noreturn function must not return.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Releases the GIL while it lives, as gil_scoped_release does, but never
// takes it back once the interpreter shuts down (a daemon thread at exit):
// the thread is parked instead, and the exit goes on.
class GilReleased {
public:
    // The GIL must be held here. The saved state belongs to this thread, so the object has to be
    // destroyed on the thread that made it.
    GilReleased() : state_(PyEval_SaveThread()) {}
    GilReleased(const GilReleased&) = delete;
    GilReleased& operator=(const GilReleased&) = delete;
    ~GilReleased() {
        // The question comes before PyEval_RestoreThread, because that is the call which would end
        // the thread during shutdown.
        if (finalizing()) park();
        PyEval_RestoreThread(state_);
    }

private:
    PyThreadState* state_;
};

std::string typeName(const py::handle& value) {
    return std::string(py::str(py::type::handle_of(value).attr("__name__")));
}

// The object of class T that value holds, or TypeError: for any other
// object (None too), and for one made by T.__new__ alone, whose C++ object
// was never built.
template <class T, class Holder>
const Holder& heldBy(const py::handle& value, const char* name) {
    const std::string expected =
        std::string(name) + ": expected a karven." + std::string(py::str(py::type::of<T>().attr("__name__")));
    // This test has to come first: the cast below to pybind11's own object layout holds only for
    // objects of a bound class.
    if (!py::isinstance<T>(value)) throw py::type_error(expected + ", got " + typeName(value));
    auto* object = reinterpret_cast<py::detail::instance*>(value.ptr());
    const py::detail::value_and_holder held = object->get_value_and_holder(py::detail::get_type_info(typeid(T)));
    if (!held || !held.holder_constructed()) {
        throw py::type_error(expected + " made by its constructor, got one that was not initialised");
    }
    // The reference points into the Python object, so it is good only while the caller keeps value
    // alive. The bindings do that through their py::object arguments.
    return held.template holder<Holder>();
}
const std::shared_ptr<Instance>& heldInstance(const py::handle& value, const char* name) {
    return heldBy<Instance, std::shared_ptr<Instance>>(value, name);
}

// The decimal text of a whole number (anything with __index__, of any
// size): the reader judges its range as in a file, with its message.
std::string wholeText(const py::handle& value, const char* name) {
    if (!PyIndex_Check(value.ptr())) throw py::type_error(std::string(name) + ": expected ints, got " + typeName(value));
    // A new reference, or null with the Python error already set; hence the steal and the test
    // after it.
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    // PyNumber_Index leaves a bool as it is, and its text would be "True"; the conversion to a
    // plain int gives the digit.
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Long(number.ptr()));  // True is 1
    if (!whole) throw py::error_already_set();
    return std::string(py::str(whole));
}

// The items of a list or tuple (any sequence but a text).
py::sequence itemsOf(const py::handle& value, const char* name, const char* expected) {
    // Texts and byte strings are sequences too. Without the exclusion the text "12" would be taken
    // for the two items "1" and "2".
    if (!PySequence_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        PyByteArray_Check(value.ptr())) {
        throw py::type_error(std::string(name) + ": expected " + expected + ", got " + typeName(value));
    }
    return py::reinterpret_borrow<py::sequence>(value);
}

std::shared_ptr<Instance> readInstance(const std::filesystem::path& path, const std::optional<std::string>& format) {
    auto instance = std::make_shared<Instance>();
    instance->file = path.string();
    if (instance->file.empty()) refuse("read: expected a file name, got \"\"");
    // Checked before any file is opened. Without a format an empty one is passed on below, which
    // leaves isTaskTable the file name to go by.
    if (format && *format != "csv" && *format != "plain") refuse("read: format: expected \"csv\" or \"plain\", got \"" + printable(*format) + "\"");
    InputFault fault;
    {
        // Nothing in this block touches a Python object, so other Python threads may run during a
        // long read. The fault is carried out of the block and raised once the GIL is back.
        const GilReleased release;
        fault = readInput(instance->file, instance->data, isTaskTable(instance->file, format.value_or("")));
        // Skipped after a read fault, so that the first message stands and no problem is built
        // from partly read data.
        if (!fault) fault = inputProblem(instance->file, instance->data, instance->problem);
    }
    if (fault) refuse(fault.message);
    return instance;
}

// The lists go through the reader as a tagged text, so that they obey the
// rules of a file (times within 0 to 10^15, pairs i < j of tasks 1 to n)
// and are refused with its messages.
std::shared_ptr<Instance> listInstance(const py::object& times, const py::object& precedences) {
    const py::sequence timeItems = itemsOf(times, "times", "a list of ints");
    const py::sequence pairItems = itemsOf(precedences, "precedences", "a list of pairs of ints");
    // Times [3, 5] with the pair (1, 2) give the task lines "1 3" and "2 5" and the relation line
    // "1,2". The numbers are written from the position in the list, so task j always has times[j -
    // 1].
    std::string text = "<number of tasks>\n" + std::to_string(timeItems.size()) + "\n<task times>\n";
    size_t task = 0;
    for (const py::handle time : timeItems) text += std::to_string(++task) + " " + wholeText(time, "times") + "\n";
    text += "<precedence relations>\n";
    for (const py::handle pair : pairItems) {
        const py::sequence ends = itemsOf(pair, "precedences", "pairs of ints");
        // Checked here because the two ends are indexed just below, and so that the message can
        // show the Python object rather than a line of the generated text.
        if (ends.size() != 2) {
            throw py::type_error("precedences: expected pairs of ints, got " + std::string(py::repr(pair)));
        }
        text += wholeText(ends[0], "precedences") + "," + wholeText(ends[1], "precedences") + "\n";
    }
    text += "<end>\n";
    ReadOutcome outcome = readProblemText(text, "instance", readerLimits(), "karven");
    if (outcome.status != ReadDone) refuse(outcome.message);
    auto instance = std::make_shared<Instance>();
    instance->data = std::move(outcome.data);
    // The tags were only the vehicle for the lists. Clearing both flags makes the instance one
    // without a cycle time, so that cycle_time reads as None.
    instance->data.tagged = false;
    instance->data.hasCycleTime = false;
    if (const InputFault fault = inputProblem("", instance->data, instance->problem)) refuse(fault.message);
    return instance;
}

// A task table in text, read as a table file is.
std::shared_ptr<Instance> tableInstance(const std::string& text) {
    auto instance = std::make_shared<Instance>();
    std::string error;
    if (!readTaskTable(text, taskLimit(), maxTaskTime, instance->data, error)) refuse("table: " + error);
    if (const InputFault fault = inputProblem("", instance->data, instance->problem)) refuse(fault.message);
    return instance;
}

// Named tasks: the lists go through the task table reader, so that the
// names obey its rules and a cycle is told by names. A precedence is a pair
// of names or of task numbers 1..n (of the order given).
std::shared_ptr<Instance> namedInstance(const py::object& timeList, const py::object& precedences,
                                        const py::object& names) {
    // Without names the pairs can only be numbers, and the stricter rules of a problem file apply.
    if (names.is_none()) return listInstance(timeList, precedences);
    const auto times = py::cast<std::vector<int64_t>>(timeList);
    const auto given = py::cast<std::vector<std::string>>(names);
    // Checked before anything is indexed: times, given and lists are read with the same j below.
    if (given.size() != times.size()) {
        refuse("names: expected " + std::to_string(times.size()) + " names, one per time, got " +
               std::to_string(given.size()));
    }
    // Brings both ways of naming a task to its name. With the names "a", "b", "c" the number 2
    // becomes "b", and a text is taken as it is. The range test guards the index task - 1.
    const auto nameOf = [&](const py::handle& item) -> std::string {
        if (py::isinstance<py::str>(item)) return py::cast<std::string>(item);
        const int64_t task = py::cast<int64_t>(item);
        if (task < 1 || task > static_cast<int64_t>(given.size())) {
            refuse("precedences: task " + std::to_string(task) + " is not one of 1 to " + std::to_string(given.size()));
        }
        return given[static_cast<size_t>(task - 1)];
    };
    // lists[j] collects the predecessors of task j in the form of the table's third column. With
    // the names "a", "b", "c", the pairs ("a", "c") and (2, 3) leave lists[2] as "a;b" and the
    // other two empty.
    std::vector<std::string> lists(given.size());
    for (const py::handle pair : precedences) {
        const auto both = py::cast<std::pair<py::object, py::object>>(pair);
        const std::string before = nameOf(both.first), after = nameOf(both.second);
        // Only the successor is looked up, since it decides which row the pair goes into. A
        // predecessor given by name is passed on as text for the table reader to judge. The search
        // is linear, once per pair.
        const auto at = std::find(given.begin(), given.end(), after);
        if (at == given.end()) refuse("precedences: unknown task \"" + printable(after) + "\"");
        std::string& list = lists[static_cast<size_t>(at - given.begin())];
        list += (list.empty() ? "" : ";") + before;
    }
    std::string text = "task,time,predecessors\n";
    for (size_t j = 0; j < given.size(); ++j) {
        // Refused here, where the message can still name the argument and the task's place in the
        // list given.
        if (times[j] < 0) refuse("times: the time " + std::to_string(times[j]) + " of task " + std::to_string(j + 1) + " is negative");
        text += csvField(given[j]) + "," + std::to_string(times[j]) + "," + csvField(lists[j]) + "\n";
    }
    // The table's row r is task r - 1 of the lists.
    return tableInstance(text);
}

// A whole-number argument within low..high (anything with __index__);
// fallback for None.
int64_t wholeArgument(const py::object& value, const char* name, int64_t low, int64_t high,
                      const std::string& expected, int64_t fallback) {
    // The fallback is returned without a range check, so a caller can pass 0 below a low of 1 and
    // read it as "not given".
    if (value.is_none()) return fallback;
    if (!PyIndex_Check(value.ptr())) {
        throw py::type_error(std::string(name) + ": expected an int, got " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    // A number too large for 64 bits sets overflow instead of raising OverflowError. So 2**70 is
    // refused with the same ValueError as any other number out of range.
    const long long whole = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0 || whole < low || whole > high) {
        refuse(std::string(name) + ": expected " + expected + ", got " + std::string(py::repr(value)));
    }
    return whole;
}

std::string decimal(int64_t value) { return std::to_string(value); }

double secondsArgument(const py::object& value, const char* name) {
    // 0 stands for no time limit, so None and 0 mean the same.
    if (value.is_none()) return 0;
    const double seconds = PyFloat_AsDouble(value.ptr());
    // -1 is both the error mark and a possible value, so the error state decides. A true -1 goes
    // on to the range check and is refused there.
    if (seconds == -1 && PyErr_Occurred()) throw py::error_already_set();
    // NaN compares false with everything and would pass both range tests, so isfinite has to catch
    // it.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > maxTimeLimit) {
        refuse(std::string(name) + ": expected a number of seconds from 0 to " +
               decimal(static_cast<int64_t>(maxTimeLimit)) + ", got " + std::string(py::repr(value)));
    }
    return seconds;
}

int64_t cycleTimeArgument(const Instance& instance, const py::object& value) {
    if (!value.is_none()) {
        // None was excluded above, so the fallback of 0 is never returned. A value given here
        // takes precedence over the cycle time of the file.
        return wholeArgument(value, "cycle_time", 1, maxCycleTime, "a whole number from 1 to " + decimal(maxCycleTime),
                             0);
    }
    // An instance built from lists or a table text has no file that could hold a cycle time, so
    // the argument is required.
    if (instance.file.empty()) refuse("the instance holds no cycle time; give one with cycle_time=C");
    int64_t cycleTime = 0;
    if (const InputFault fault = inputCycleTime(instance.file, instance.data, std::nullopt, "cycle_time=C", cycleTime)) {
        refuse(fault.message);
    }
    return cycleTime;
}

// What a solve found, with the instance and the cycle time it was for: the
// given one, or for the type-2 problem (stations > 0) the one found.
struct Result {
    SolveResult solved;
    std::string problemKind;  // empty, or "type-e" for the best line of solve_type_e
    // For solve the argument; for solve_stations the value found, set after the solve. finish
    // checks the assignment against this field.
    int64_t cycleTime = 0;
    // Also the mark by which the properties and the picture tell the two problems apart: greater
    // than 0 means solve_stations.
    int64_t stations = 0;  // the station count asked for by solve_stations; 0 for solve
    bool uLine = false;    // a U-line: the legs of the tasks in solved.exitLeg
    // Shared, so that names, times and the picture can still be read from the result after Python
    // has dropped its own instance.
    std::shared_ptr<const Instance> instance;
};

// The holder type must be the one Result is registered with. The class_ below names none, and
// pybind11's default is unique_ptr.
const Result& heldResult(const py::handle& value) { return *heldBy<Result, std::unique_ptr<Result>>(value, "self"); }

// Zero and negative values stand for "none found" in the solver's numbers and become None.
py::object orNone(int64_t value) { return value > 0 ? py::object(py::int_(value)) : py::object(py::none()); }

// A solution is known (stations, upper_bound and assignment hold it; an
// instance without tasks has one of 0 stations).
bool solved(const SolveResult& result) { return result.status == Status::Optimal || result.status == Status::Feasible; }

// The caller builds value before the status is looked at, so building it must work without a
// solution as well.
py::object whenSolved(const SolveResult& result, py::object value) { return solved(result) ? value : py::none(); }

// Serves both the callback and Result.history, which keeps the keys of the two the same.
py::dict eventDict(const BoundEvent& event) {
    py::dict entry;
    entry["seconds"] = event.seconds;
    entry["lower_bound"] = event.lowerBound;
    entry["upper_bound"] = orNone(event.upperBound);
    entry["nodes"] = event.nodes;
    entry["source"] = event.source.empty() ? py::object(py::none()) : py::object(py::str(event.source));
    return entry;
}

py::list historyList(const SolveResult& solved) {
    py::list history;
    for (const BoundEvent& event : solved.history) history.append(eventDict(event));
    return history;
}

// The thread of one solve. It is joined on every way out, told to stop
// first when the way out is an exception or the end of the interpreter.
class SolveThread {
public:
    template <class Work>
    SolveThread(std::atomic<bool>& stop, Work work) : stop_(stop) {
        // Signals go to the thread that runs Python's handlers, not to the
        // solve (nor to the threads it starts, which inherit its mask).
        // Faults of the thread itself stay deliverable.
        sigset_t all, previous;
        sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, fault);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        // The packaged task catches what the work throws and keeps it for the future. An exception
        // leaving a plain thread function would end the process.
        std::packaged_task<void()> task(std::move(work));
        // The future has to be taken before the task is moved into the thread.
        done_ = task.get_future();
        thread_ = std::thread(std::move(task));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    SolveThread(const SolveThread&) = delete;
    SolveThread& operator=(const SolveThread&) = delete;
    ~SolveThread() {
        // After a regular join() nothing is left to do. Otherwise an exception is passing through,
        // and the thread still uses variables of the frame that is being left.
        if (!thread_.joinable()) return;
        // The flag goes up before the wait, or the join would last as long as the whole solve.
        stop_.store(true);
        const GilReleased release;
        thread_.join();
    }

    // Waits up to the given time with the GIL released; true once the solve
    // has ended. When the interpreter shuts down meanwhile, the solve is
    // stopped and joined, and the thread parked.
    bool wait(std::chrono::milliseconds time) {
        // Done by hand rather than with GilReleased, whose destructor would park at shutdown
        // without first stopping and joining the solve.
        PyThreadState* state = PyEval_SaveThread();
        // Returns early when the solve ends. A solve of 120 ms polled at 50 ms gives false, false,
        // then true after about 20 ms of the third wait.
        const bool ended = done_.wait_for(time) == std::future_status::ready;
        if (finalizing()) {
            stop_.store(true);
            if (thread_.joinable()) thread_.join();
            park();
        }
        PyEval_RestoreThread(state);
        return ended;
    }

    // Waits for the end with the GIL released, then rethrows what the solve threw.
    void join() {
        {
            const GilReleased release;
            thread_.join();
        }
        // get() rethrows a stored exception in the calling thread, with the GIL held again. A
        // future gives its result once, so join() is to be called once.
        done_.get();
    }

private:
    // A reference to the caller's flag, which the solve polls too; it must be declared before this
    // object so that it outlives the thread.
    std::atomic<bool>& stop_;
    std::future<void> done_;
    std::thread thread_;
};

// Runs solveWith(options) as described at the top. When a signal handler
// raises, the exception is taken into `raised` and the result is the best
// one so far.
// The events of a solve, queued by the solving thread for the caller.
struct EventQueue {
    std::mutex mutex;
    std::vector<BoundEvent> events;
};

py::dict eventDict(const BoundEvent& event);

template <class SolveWith>
SolveResult solveInterruptibly(SolveOptions options, SolveWith solveWith, const py::object& onBound,
                               std::optional<py::error_already_set>& raised) {
    // The flag, the queue and the result are used by the worker through references. They are
    // declared before the SolveThread, so on any way out its destructor joins the worker before
    // they are destroyed.
    std::atomic<bool> stop{false};
    // options is this function's own copy, so the pointer to the local flag does not reach the
    // caller's options.
    options.interrupt = &stop;
    EventQueue queue;
    if (!onBound.is_none()) {
        // Runs in the solving thread, without the GIL: it may copy the event but must not touch a
        // Python object.
        options.onBound = [&queue](const BoundEvent& event) {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            queue.events.push_back(event);
        };
    }
    // Calls the callback for the events queued so far; false once it raised.
    const auto deliver = [&]() {
        // Once an exception is held nothing more is delivered, so a handler's exception is not
        // replaced by one from the callback.
        if (onBound.is_none() || raised) return true;
        std::vector<BoundEvent> events;
        {
            const std::lock_guard<std::mutex> lock(queue.mutex);
            // The swap empties the queue under the lock, and the callbacks run after it is
            // released. A slow callback therefore holds up only the calling thread, not the solve.
            events.swap(queue.events);
        }
        for (const BoundEvent& event : events) {
            try {
                onBound(eventDict(event));
            } catch (py::error_already_set& error) {
                // Kept instead of thrown, because the solve must first be stopped and joined to
                // have a result that the exception can carry.
                raised.emplace(std::move(error));
                return false;
            }
        }
        return true;
    };
    SolveResult solved;
    SolveThread thread(stop, [&] { solved = solveWith(options); });
    // Events reach the callback in batches, at the latest about 50 ms after they arose unless a
    // callback takes longer. Their order is that of the queue.
    while (!thread.wait(std::chrono::milliseconds(50))) {
        // Python runs signal handlers only in its main thread; in any other the call returns 0,
        // and the solve goes on until it ends by itself or the callback raises.
        if (PyErr_CheckSignals() != 0) {
            raised.emplace();  // takes the exception the handler raised
            stop.store(true);
            break;
        }
        if (!deliver()) {
            stop.store(true);
            break;
        }
    }
    // solved is written by the worker, so it may be read only after this join. After a stop the
    // call waits until the solver has noticed the flag.
    thread.join();
    // Delivers what was queued between the last look and the end, so that the final bounds are not
    // lost. After an interrupt it does nothing.
    deliver();
    // A Ctrl-C that came as the solve ended, after the last look: it too
    // carries the result, which would otherwise be lost to the
    // KeyboardInterrupt raised as soon as the call returns.
    if (!raised && PyErr_CheckSignals() != 0) raised.emplace();
    return solved;
}

// The result of a solve as a Python object, its solution checked against the
// problem as read by the check the tools share, as the program does; or the
// exception of an interrupt, carrying it.
py::object finish(Result result, std::optional<py::error_already_set>& raised) {
    const SolveResult& solved = result.solved;
    // A solve refused with an error has no result to attach, so a held exception is raised as it
    // is and takes precedence over the message.
    if (!solved.error.empty()) {
        if (raised) throw *raised;
        refuse(solved.error);
    }
    std::vector<std::string> faults;
    // Runs on the data as read, not on the solver's own problem, so that a mistake made while
    // building the problem does not hide itself.
    if (karven::solved(solved)) {
        faults = result.uLine ? checkULineAssignment(result.instance->data, result.cycleTime, solved.assignment,
                                                     solved.exitLeg, solved.stations)
                              : checkAssignment(result.instance->data, result.cycleTime, solved.assignment,
                                                solved.stations);
    } else if (!solved.assignment.empty()) {
        // An assignment beside the status infeasible or unknown is a contradiction, so it is
        // reported rather than dropped.
        faults.push_back("a solution is given with the status " + std::string(statusName(solved.status)));
    }
    if (!faults.empty()) {
        std::string text;
        // A single fault F gives the text "F; Solution infeasible!", which reaches Python as
        // RuntimeError. This comes before a held interrupt, so an assignment that failed the check
        // is never attached to one.
        for (const std::string& fault : faults) text += fault + "; ";
        throw std::runtime_error(text + "Solution infeasible!");
    }
    // The result is moved away here, so the reference solved must not be read below this line.
    py::object object = py::cast(std::move(result));
    if (raised) {
        // Sets the attribute on the exception object itself, so that the handler in Python finds
        // it there.
        raised->value().attr("result") = object;
        throw *raised;
    }
    return object;
}

SolveOptions commonOptions(const py::object& timeLimit, const py::object& threads, const py::object& seed,
                           const py::object& memory) {
    SolveOptions options;
    options.seed = static_cast<uint64_t>(
        wholeArgument(seed, "seed", 0, maxSeed, "a whole number from 0 to " + decimal(maxSeed), 1));
    // megabytes, as the program's --memory; the solver's default without
    options.memoryBytes = static_cast<uint64_t>(wholeArgument(memory, "memory", 1, maxMemoryMegabytes,
                                                              "a whole number of megabytes from 1 to " +
                                                                  decimal(maxMemoryMegabytes),
                                                              0))
                          << 20;
    options.timeLimit = secondsArgument(timeLimit, "time_limit");
    // as the program: every core unless told otherwise
    const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
    options.threads = static_cast<int>(wholeArgument(threads, "threads", 1, maxThreads,
                                                     "a whole number of threads from 1 to " + decimal(maxThreads), cores));
    return options;
}

py::object solveInstance(const py::object& given, const py::object& cycleTime, const py::object& timeLimit,
                         const py::object& threads, const py::object& upperBound, bool uLine, const py::object& seed,
                         const py::object& memory, const py::object& onBound) {
    // A reference into the Python object, which the argument given keeps alive for the whole call.
    const std::shared_ptr<Instance>& instance = heldInstance(given, "instance");
    SolveOptions options = commonOptions(timeLimit, threads, seed, memory);
    options.uLine = uLine;
    // Settled before the solve, since it may come from the instance's file and be refused with
    // that file's message.
    options.cycleTime = cycleTimeArgument(*instance, cycleTime);
    // 0 when no bound is given, which lies outside the range a caller can ask for.
    options.upperBound = wholeArgument(upperBound, "upper_bound", 1, maxStationBound,
                                       "a whole number of stations from 1 to " + decimal(maxStationBound), 0);
    Result result;
    result.instance = instance;
    result.cycleTime = options.cycleTime;
    result.uLine = uLine;
    std::optional<py::error_already_set> raised;
    // A reference of its own holds the problem for as long as the worker uses it.
    const std::shared_ptr<const Problem> problem = instance->problem;
    result.solved = solveInterruptibly(
        options, [&](const SolveOptions& given) { return solve(*problem, given); }, onBound, raised);
    return finish(std::move(result), raised);
}

py::object solveStationsOfInstance(const py::object& given, const py::object& stations, const py::object& timeLimit,
                                   const py::object& threads, const py::object& cycleTime, bool uLine,
                                   const py::object& seed, const py::object& memory, const py::object& onBound) {
    const std::shared_ptr<Instance>& instance = heldInstance(given, "instance");
    SolveOptions options = commonOptions(timeLimit, threads, seed, memory);
    options.uLine = uLine;
    const int64_t count = wholeArgument(stations, "stations", 1, maxStationBound,
                                        "a whole number of stations from 1 to " + decimal(maxStationBound), 0);
    // Only a hint here, tried first by the solver; 0 means that there is none. The answer comes
    // back in the result's own cycle time.
    options.cycleTime = wholeArgument(cycleTime, "cycle_time", 1, maxCycleTime,
                                      "a whole number from 1 to " + decimal(maxCycleTime), 0);
    Result result;
    result.instance = instance;
    // Marks the result as one of solve_stations, which changes what cycle_time, cycle_lower_bound
    // and the picture's summary show.
    result.stations = count;
    result.uLine = uLine;
    std::optional<py::error_already_set> raised;
    const std::shared_ptr<const Problem> problem = instance->problem;
    result.solved = solveInterruptibly(
        options, [&](const SolveOptions& given) { return solveStations(*problem, count, given); }, onBound, raised);
    // Must come before finish, which checks the station loads against this cycle time.
    result.cycleTime = result.solved.cycleTime;
    return finish(std::move(result), raised);
}

// The names of the stations' tasks (their numbers without names), or None without a line.
py::object stationTasks(const Instance& instance, const SolveResult& solved) {
    if (!karven::solved(solved)) return py::none();
    py::list stations;
    // One list per station up front, so that the lists can be filled in task order. The assignment
    // {1, 2, 1} with 2 stations gives [[1, 3], [2]].
    for (int64_t s = 0; s < solved.stations; ++s) stations.append(py::list());
    for (size_t j = 0; j < solved.assignment.size(); ++j) {
        // Stations count from 1 and the list from 0. The variable refers to the same Python list,
        // so appending to it changes the entry in stations.
        py::list station = stations[static_cast<size_t>(solved.assignment[j] - 1)];
        if (instance.data.names.empty()) {
            station.append(py::int_(j + 1));
        } else {
            station.append(py::str(instance.data.names[j]));
        }
    }
    return std::move(stations);
}

py::object assignmentByName(const Instance& instance, const SolveResult& solved) {
    // The dict needs names as keys, so an instance without them gives None even when a solution is
    // known.
    if (!karven::solved(solved) || instance.data.names.empty()) return py::none();
    py::dict byName;
    for (size_t j = 0; j < solved.assignment.size(); ++j) byName[py::str(instance.data.names[j])] = solved.assignment[j];
    return std::move(byName);
}

// The outcome of solve_type_e, with its best line as a Result.
struct TypeEOutcome {
    TypeEResult scanned;
    std::shared_ptr<const Instance> instance;
};

py::object solveTypeEOfInstance(const std::shared_ptr<Instance>& instance, const py::object& range,
                                const py::object& timeLimit, const py::object& threads) {
    SolveOptions options = commonOptions(timeLimit, threads, py::none(), py::none());
    // The default is computed in every case and overwritten below when a range is given.
    auto [first, last] = defaultStationRange(*instance->problem);
    // Tells solveTypeE whether the range is the default one, as opposed to one the caller chose
    // and expects to be used as it stands.
    const bool scanToUseful = range.is_none();
    if (!scanToUseful) {
        const auto pair = py::cast<std::pair<py::object, py::object>>(range);
        const std::string expected = "a whole number of stations from 1 to " + decimal(maxStationBound);
        first = wholeArgument(pair.first, "stations_range", 1, maxStationBound, expected, 0);
        last = wholeArgument(pair.second, "stations_range", 1, maxStationBound, expected, 0);
        // Equal ends are allowed: (4, 4) asks for the one count 4.
        if (last < first) refuse("stations_range: expected (A, B) with A <= B, got " + std::string(py::repr(range)));
    }
    // Declared before the thread, as in solveInterruptibly, so that the flag outlives it; the same
    // holds for outcome, which the worker writes.
    std::atomic<bool> stop{false};
    options.interrupt = &stop;
    TypeEOutcome outcome;
    outcome.instance = instance;
    std::optional<py::error_already_set> raised;
    {
        const std::shared_ptr<const Problem> problem = instance->problem;
        SolveThread thread(stop, [&] { outcome.scanned = solveTypeE(*problem, first, last, scanToUseful, options); });
        // The same wait as in solveInterruptibly without the events: this function takes no
        // callback, so a signal handler is the only thing that can interrupt it.
        while (!thread.wait(std::chrono::milliseconds(50))) {
            if (PyErr_CheckSignals() != 0) {
                raised.emplace();
                stop.store(true);
                break;
            }
        }
        // outcome.scanned may be read only from here on.
        thread.join();
        if (!raised && PyErr_CheckSignals() != 0) raised.emplace();  // as in solveInterruptibly
    }
    if (!outcome.scanned.error.empty()) {
        // As in finish, an interrupt takes precedence over the solver's message.
        if (raised) throw *raised;
        refuse(outcome.scanned.error);
    }
    const TypeEResult& scanned = outcome.scanned;
    // best is an index into counts, and a negative one means that no line was found. There is then
    // no assignment to check.
    if (scanned.best >= 0) {
        const std::vector<std::string> faults =
            checkAssignment(instance->data, scanned.cycleTime, scanned.assignment, scanned.stations);
        // Only the first fault is told, unlike finish, which lists them all.
        if (!faults.empty()) throw std::runtime_error(faults.front() + "; Solution infeasible!");
    }
    // scanned refers into the outcome that is moved away here, so it must not be used after this
    // line.
    py::object object = py::cast(std::move(outcome));
    if (raised) {
        raised->value().attr("result") = object;
        throw *raised;
    }
    return object;
}

}  // namespace
}  // namespace karven

// Runs once, when Python imports the module. Properties of Instance and Result take a plain
// py::object and fetch the C++ object through heldInstance or heldResult, whose TypeError then
// covers objects that were never initialised.
PYBIND11_MODULE(karven, module) {
    using namespace karven;
    module.doc() =
        "karven: an exact solver of the simple assembly line balancing problem of type 1 (SALBP-1).\n\n"
        "read(path) or Instance(times, precedences) gives a problem, solve(instance, cycle_time) its fewest\n"
        "stations. Bad input raises ValueError with the message of the karven program.";
    module.attr("__version__") = karvenVersion;

    // Held by shared_ptr, so that a Result can share the instance with Python; heldInstance reads
    // this very holder type.
    py::class_<Instance, std::shared_ptr<Instance>>(module, "Instance",
                                                    "A problem: task times and direct precedences, tasks numbered 1..n.")
        .def(py::init(&namedInstance), py::arg("times"), py::arg("precedences"), py::arg("names") = py::none(),
             "Builds a problem from the task times (task j has times[j - 1]) and the direct precedences as\n"
             "pairs (i, j), task i before task j, 1 <= i < j <= n, as in a problem file. With names (one per\n"
             "time, as a task table has them), a pair may name its tasks, and the tasks are numbered in a\n"
             "topological order that keeps the order given where the precedences allow it (names and times\n"
             "follow it); the results then map the tasks to their names.")
        .def_static("from_table", &tableInstance, py::arg("text"),
                    "A problem from the text of a task table: the header task,time,predecessors, then one row per\n"
                    "task (CSV; predecessors as names separated by \";\"), as karven reads a .csv file.")
        .def_property_readonly(
            "names",
            [](const py::object& object) -> py::object {
                const Instance& self = *heldInstance(object, "self");
                if (self.data.names.empty()) return py::none();
                return py::cast(self.data.names);
            },
            "the names of tasks 1..n, or None when the tasks have none")
        .def_property_readonly("n", [](const py::object& object) {
                const Instance& self = *heldInstance(object, "self");
                return self.data.times.size(); }, "the task count")
        .def_property_readonly("times", [](const py::object& object) {
                const Instance& self = *heldInstance(object, "self");
                return self.data.times; },
                               "the task times, of tasks 1..n")
        .def_property_readonly("precedences", [](const py::object& object) {
                const Instance& self = *heldInstance(object, "self");
                return self.data.arcs; },
                               "the direct precedences (i, j), in the order given")
        .def_property_readonly(
            "cycle_time",
            [](const py::object& object) -> py::object {
                const Instance& self = *heldInstance(object, "self");
                if (!self.data.hasCycleTime) return py::none();
                return py::int_(self.data.cycleTime);
            },
            "the <cycle time> of a tagged file, or None")
        .def_property_readonly(
            "name",
            [](const py::object& object) -> py::object {
                const Instance& self = *heldInstance(object, "self");
                if (self.file.empty()) return py::none();
                return py::str(self.file);
            },
            "the path given to read(), or None")
        .def(py::pickle(
            [](const py::object& object) {
                const Instance& self = *heldInstance(object, "self");
                // The order of the fields is the format of the pickle: the function below reads
                // them by position, so the two must change together. The solver's problem is left
                // out, as it can be rebuilt.
                return py::make_tuple(self.file, self.data.times, self.data.arcs, self.data.hasCycleTime,
                                      self.data.cycleTime, self.data.names);
            },
            [](const py::tuple& state) {
                // Checked before any field is read, so that a state of another length is refused
                // with a clear message.
                if (state.size() != 6) throw std::runtime_error("Instance: a pickled state of 6 fields expected");
                auto instance = std::make_shared<Instance>();
                instance->file = state[0].cast<std::string>();
                instance->data.times = state[1].cast<std::vector<int64_t>>();
                instance->data.arcs = state[2].cast<std::vector<std::pair<int64_t, int64_t>>>();
                instance->data.hasCycleTime = state[3].cast<bool>();
                // Not stored on its own, but derived from whether a cycle time is held.
                instance->data.tagged = instance->data.hasCycleTime;
                instance->data.cycleTime = state[4].cast<int64_t>();
                instance->data.names = state[5].cast<std::vector<std::string>>();
                // Rebuilds the problem from the lists, so a state whose data makes no valid
                // problem is refused like any other input.
                if (const InputFault fault = inputProblem("", instance->data, instance->problem)) refuse(fault.message);
                return instance;
            }))
        .def("__repr__", [](const py::object& object) {
                const Instance& self = *heldInstance(object, "self");
            std::string text = "karven.Instance(n=" + std::to_string(self.data.times.size()) +
                               ", precedences=" + std::to_string(self.data.arcs.size());
            if (self.data.hasCycleTime) text += ", cycle_time=" + std::to_string(self.data.cycleTime);
            if (!self.file.empty()) text += ", name=" + std::string(py::repr(py::str(self.file)));
            return text + ")";
        });

    // Registered without a holder type, which means unique_ptr; heldResult depends on that.
    py::class_<Result>(module, "Result", "The outcome of a solve.")
        .def_property_readonly("status", [](const py::object& object) {
                const Result& self = heldResult(object);
                return statusName(self.solved.status); },
                               "\"optimal\", \"feasible\", \"infeasible\" or \"unknown\"")
        .def_property_readonly("stations", [](const py::object& object) {
                const Result& self = heldResult(object);
                return whenSolved(self.solved, py::int_(self.solved.stations)); },
                               "the station count of the best solution, or None")
        .def_property_readonly("lower_bound", [](const py::object& object) {
                const Result& self = heldResult(object);
                return self.solved.lowerBound; },
                               "the proven lower bound")
        .def_property_readonly("upper_bound", [](const py::object& object) {
                const Result& self = heldResult(object);
                return whenSolved(self.solved, py::int_(self.solved.upperBound)); },
                               "the best count found, or None")
        .def_property_readonly(
            "assignment",
            [](const py::object& object) {
                const Result& self = heldResult(object);
                return whenSolved(self.solved, py::cast(self.solved.assignment)); },
            "the station (1-based) of tasks 1..n, or None")
        .def_property_readonly(
            "legs",
            [](const py::object& object) -> py::object {
                const Result& self = heldResult(object);
                if (!self.uLine) return py::none();
                py::list legs;
                for (const uint8_t leg : self.solved.exitLeg) legs.append(leg != 0 ? "exit" : "entry");
                // Returns None without a solution even for a U-line, since there are no legs to
                // show then.
                return whenSolved(self.solved, legs);
            },
            "of a U-line (u_line=True) the leg of tasks 1..n, \"entry\" or \"exit\"; None otherwise")
        .def_property_readonly(
            "cycle_time",
            [](const py::object& object) {
                const Result& self = heldResult(object);
                // For solve the cycle time was given and is shown with any status. For
                // solve_stations it is an outcome, so it stays None until a solution is known.
                return self.stations > 0 ? whenSolved(self.solved, py::int_(self.cycleTime)) : py::int_(self.cycleTime); },
            "the cycle time of the solve; of solve_stations the smallest found, or None")
        .def_property_readonly(
            "cycle_lower_bound",
            [](const py::object& object) -> py::object {
                const Result& self = heldResult(object);
                // 0 stations marks a result of solve, where the cycle time is an input and has no
                // bound.
                if (self.stations == 0) return py::none();
                return py::int_(self.solved.cycleLowerBound);
            },
            "of solve_stations the proven lower bound of the cycle time; None for solve")
        .def_property_readonly("seconds", [](const py::object& object) {
                const Result& self = heldResult(object);
                return self.solved.seconds; },
                               "the time of the solve")
        .def_property_readonly("nodes", [](const py::object& object) {
                const Result& self = heldResult(object);
                return self.solved.nodes; }, "the search nodes")
        .def_property_readonly("timed_out", [](const py::object& object) {
                const Result& self = heldResult(object);
                return self.solved.timedOut; },
                               "stopped by the time limit or an interrupt")
        .def_property_readonly(
            "reason",
            [](const py::object& object) -> py::object {
                const Result& self = heldResult(object);
                if (self.solved.reason.empty()) return py::none();
                return py::str(self.solved.reason);
            },
            "why the problem is infeasible, or None")
        .def_property_readonly(
            "assignment_by_name", [](const py::object& object) {
                const Result& self = heldResult(object);
                return assignmentByName(*self.instance, self.solved); },
            "the station of every task by its name, or None (no names, or no solution)")
        .def_property_readonly(
            "station_tasks", [](const py::object& object) {
                const Result& self = heldResult(object);
                return stationTasks(*self.instance, self.solved); },
            "the tasks of every station: their names, or their numbers without names; None without a solution")
        .def_property_readonly("history", [](const py::object& object) {
                const Result& self = heldResult(object);
                return historyList(self.solved); },
                               "every improvement of a bound: dicts of seconds, lower_bound, upper_bound (None\n"
                               "while no solution is known), nodes and source (the technique that gave the bound)")
        .def(
            "svg",
            [](const py::object& object, const std::optional<std::string>& name) {
                const Result& self = heldResult(object);
                // A name given by the caller comes first, then the one made from the file's path,
                // then "instance" for a problem without a file.
                const std::string shown = name ? *name : self.instance->file.empty() ? "instance"
                                                                                      : reportNameOf(self.instance->file);
                // the status line under the header, as the program writes it
                const std::string summary =
                    self.stations > 0 ? stationsSummaryText(self.solved) : summaryText(self.solved);
                return pictureText(shown, self.cycleTime, self.instance->data.times, self.solved, summary,
                                   self.instance->data.names);
            },
            py::arg("name") = py::none(),
            "The picture of the line as an SVG document, as karven --svg draws it: one bar per station, its\n"
            "tasks stacked, the cycle time, and a header with name (default: the path read, or \"instance\"),\n"
            "c, the station count, the line efficiency, the smoothness index and the status. Without a\n"
            "solution the header alone.")
        .def(py::pickle(
            [](const Result& self) {
                const SolveResult& r = self.solved;
                py::list history;
                for (const BoundEvent& event : r.history) {
                    // The upper bound is stored as its raw number, not as the None that history
                    // shows, so that reading it back restores the event exactly.
                    history.append(py::make_tuple(event.seconds, event.lowerBound, event.upperBound, event.nodes,
                                                  event.source));
                }
                // The reader below takes these fields by position. A new field has to be added in
                // both places, together with the count of 19. The status travels as its number, so
                // the enumerators must keep their values for stored pickles to stay readable.
                return py::make_tuple(static_cast<int>(r.status), r.stations, r.lowerBound, r.upperBound,
                                      r.assignment, r.seconds, r.nodes, r.threads, r.timedOut, history, r.reason,
                                      self.cycleTime, self.stations, r.cycleTime, r.cycleLowerBound,
                                      py::cast(std::const_pointer_cast<Instance>(self.instance)), self.uLine,
                                      r.exitLeg, self.problemKind);
            },
            [](const py::tuple& state) {
                // All positions up to 18 are read below, so the length is settled first.
                if (state.size() != 19) throw std::runtime_error("Result: a pickled state of 19 fields expected");
                Result result;
                SolveResult& r = result.solved;
                r.status = static_cast<Status>(state[0].cast<int>());
                r.stations = state[1].cast<int64_t>();
                r.lowerBound = state[2].cast<int64_t>();
                r.upperBound = state[3].cast<int64_t>();
                r.assignment = state[4].cast<std::vector<int64_t>>();
                r.seconds = state[5].cast<double>();
                r.nodes = state[6].cast<uint64_t>();
                r.threads = state[7].cast<int>();
                r.timedOut = state[8].cast<bool>();
                // Five values per event, in the order in which they were written.
                for (const py::handle item : state[9].cast<py::list>()) {
                    const py::tuple event = item.cast<py::tuple>();
                    r.history.push_back({event[0].cast<double>(), event[1].cast<int64_t>(), event[2].cast<int64_t>(),
                                         event[3].cast<uint64_t>(), event[4].cast<std::string>()});
                }
                r.reason = state[10].cast<std::string>();
                // Positions 11 and 12 belong to Result itself, while 13 is the solver's own cycle
                // time; the two cycle times are kept apart.
                result.cycleTime = state[11].cast<int64_t>();
                result.stations = state[12].cast<int64_t>();
                r.cycleTime = state[13].cast<int64_t>();
                r.cycleLowerBound = state[14].cast<int64_t>();
                // The instance was pickled as an object of its own, so its problem has been
                // rebuilt by the time it arrives here.
                result.instance = state[15].cast<std::shared_ptr<Instance>>();
                result.uLine = state[16].cast<bool>();
                r.exitLeg = state[17].cast<decltype(r.exitLeg)>();
                result.problemKind = state[18].cast<std::string>();
                return result;
            }))
        .def("__repr__", [](const py::object& self) {
            std::string text = "karven.Result(";
            // Goes through the Python properties, so a missing value shows as None. A proven solve
            // of 3 stations at cycle time 10 reads karven.Result(status='optimal', stations=3,
            // lower_bound=3, cycle_time=10).
            for (const char* name : {"status", "stations", "lower_bound", "cycle_time"}) {
                text += std::string(name) + "=" + std::string(py::repr(self.attr(name))) + ", ";
            }
            // Cuts the ", " left after the last entry. The loop adds four entries, so there is
            // always one to cut.
            return text.substr(0, text.size() - 2) + ")";
        });

    py::class_<TypeEOutcome>(module, "TypeEResult", "The outcome of solve_type_e.")
        .def_property_readonly("status",
                               [](const TypeEOutcome& self) {
                                   // Without a best line the scan's own status is not consulted.
                                   return self.scanned.best < 0 ? "unknown" : statusName(self.scanned.status);
                               },
                               "\"optimal\" when every count of the range was proven or bounded out, \"feasible\"\n"
                               "with a line otherwise, \"unknown\" without one")
        .def_property_readonly("stations",
                               [](const TypeEOutcome& self) -> py::object {
                                   if (self.scanned.best < 0) return py::none();
                                   // best is an index into counts, not a station count: with
                                   // counts for 3, 4 and 5 stations, a best of 1 means 4. The test
                                   // above keeps a negative index out.
                                   return py::int_(self.scanned.counts[static_cast<size_t>(self.scanned.best)].stations);
                               },
                               "the station count m of the best line, or None")
        .def_property_readonly("cycle_time", [](const TypeEOutcome& self) { return orNone(self.scanned.cycleTime); },
                               "its cycle time, or None")
        .def_property_readonly("work_content", [](const TypeEOutcome& self) { return orNone(self.scanned.workContent); },
                               "m * c of the best line, or None")
        .def_property_readonly("work_lower_bound", [](const TypeEOutcome& self) { return self.scanned.workLowerBound; },
                               "the proven lower bound of the least work content over the range")
        .def_property_readonly("stations_range",
                               [](const TypeEOutcome& self) { return py::make_tuple(self.scanned.first, self.scanned.last); },
                               "the counts scanned, first and last")
        .def_property_readonly(
            "counts",
            [](const TypeEOutcome& self) {
                py::list counts;
                for (size_t k = 0; k < self.scanned.counts.size(); ++k) {
                    // An entry is made for each count that the scan returned. A count without a
                    // line has None for its cycle time and work content, while its lower bound is
                    // still given.
                    const StationCountResult& count = self.scanned.counts[k];
                    py::dict entry;
                    entry["stations"] = count.stations;
                    entry["cycle_time"] = orNone(count.cycleTime);
                    entry["cycle_lower_bound"] = count.cycleLowerBound;
                    entry["work_content"] = orNone(count.workContent);
                    entry["status"] = stationCountStatusName(count.status);
                    // The index is made signed before the comparison. A best of -1 then matches no
                    // entry, instead of being converted to a huge unsigned number.
                    entry["best"] = static_cast<int64_t>(k) == self.scanned.best;
                    counts.append(std::move(entry));
                }
                return counts;
            },
            "one dict per station count: stations, cycle_time, cycle_lower_bound, work_content, status\n"
            "(\"optimal\", \"feasible\", \"bounded\" or \"unknown\") and best")
        .def_property_readonly(
            "assignment",
            [](const TypeEOutcome& self) -> py::object {
                // Reads the assignment stored for the best line, the one that was checked before
                // the outcome was handed to Python.
                if (self.scanned.best < 0) return py::none();
                return py::cast(self.scanned.assignment);
            },
            "the station (1-based) of tasks 1..n in the best line, or None")
        .def_property_readonly("assignment_by_name",
                               [](const TypeEOutcome& self) { return assignmentByName(*self.instance, bestLineOf(self.scanned)); },
                               "the station of every task by its name, or None")
        .def_property_readonly("station_tasks",
                               [](const TypeEOutcome& self) { return stationTasks(*self.instance, bestLineOf(self.scanned)); },
                               "the tasks (names, or numbers) of every station of the best line, or None")
        .def_property_readonly("seconds", [](const TypeEOutcome& self) { return self.scanned.seconds; }, "the time")
        .def_property_readonly("timed_out", [](const TypeEOutcome& self) { return self.scanned.timedOut; },
                               "stopped by the time limit or an interrupt before every count was settled")
        .def("__repr__", [](const py::object& self) {
            std::string text = "karven.TypeEResult(";
            for (const char* name : {"status", "stations", "cycle_time", "work_content"}) {
                text += std::string(name) + "=" + std::string(py::repr(self.attr(name))) + ", ";
            }
            return text.substr(0, text.size() - 2) + ")";
        });

    // pybind11 turns a str or a path object into the filesystem path, and None into an empty
    // optional for the format.
    module.def("read", &readInstance, py::arg("path"), py::arg("format") = py::none(),
               "Reads a plain or tagged problem file, or a task table (a name ending in .csv, or format=\"csv\")\n"
               "(\"-\": standard input) as the karven program does.");
    module.def("solve_type_e", &solveTypeEOfInstance, py::arg("instance"), py::arg("stations_range") = py::none(),
               py::arg("time_limit") = py::none(), py::arg("threads") = py::none(),
               "The type-E problem: the least work content m * c over the station counts m of stations_range\n"
               "(A, B) (default: from ceil(tsum / tmax) up to where m * tmax reaches the best line), each m by\n"
               "solve_stations. time_limit covers the whole range; threads and Ctrl-C as for solve.");
    // The py::arg names are matched to the C++ parameters by position, so their order must follow
    // that of solveStationsOfInstance. The fifth is cycle_time here but upper_bound in solve,
    // which matters to callers who pass arguments by position.
    module.def("solve_stations", &solveStationsOfInstance, py::arg("instance"), py::arg("stations"),
               py::arg("time_limit") = py::none(), py::arg("threads") = py::none(),
               py::arg("cycle_time") = py::none(), py::arg("u_line") = false, py::arg("seed") = py::none(),
               py::arg("memory") = py::none(), py::arg("on_bound") = py::none(),
               "The type-2 problem: the smallest cycle time with which the tasks fit into `stations` stations,\n"
               "proven minimal. The result's cycle_time is the best found and cycle_lower_bound its proven\n"
               "lower bound; lower_bound, upper_bound and history are those of the cycle time, stations the\n"
               "count of the assignment (the task count when it is smaller). cycle_time, when given, is\n"
               "decided first (a hint). time_limit, threads, u_line, seed, memory, on_bound and Ctrl-C as for\n"
               "solve.");
    // Defaults of None reach the argument helpers as "not given", so the values they stand for are
    // decided in commonOptions and cycleTimeArgument rather than here.
    module.def("solve", &solveInstance, py::arg("instance"), py::arg("cycle_time") = py::none(),
               py::arg("time_limit") = py::none(), py::arg("threads") = py::none(),
               py::arg("upper_bound") = py::none(), py::arg("u_line") = false, py::arg("seed") = py::none(),
               py::arg("memory") = py::none(), py::arg("on_bound") = py::none(),
               "The fewest stations of cycle time cycle_time (default: the <cycle time> of a tagged file).\n"
               "time_limit: seconds of wall time (None or 0: none); threads: searching threads (default: every core);\n"
               "upper_bound: seek only solutions of at most that many stations.\n"
               "u_line: balance a U-shaped line (a station may hold tasks of both legs; Result.legs).\n"
               "seed: of the randomised heuristics (default 1); memory: megabytes of the memory of visited\n"
               "states (default: the program's); on_bound: called with a dict like those of history whenever a\n"
               "bound improves (in the calling thread; an exception it raises stops the solve and propagates).\n"
               "The GIL is released while solving. Ctrl-C stops the solve and raises KeyboardInterrupt,\n"
               "whose attribute result holds the best result found.");
}
