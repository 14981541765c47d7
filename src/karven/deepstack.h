// Threads with a stack sized to the line. The depth-first search recurses
// once per task of the load being built and once per station, so its
// deepest path holds about one frame per task: a line of 100 000 tasks in
// one station is 100 000 frames, more than the 8 MB a thread gets by
// default. The search threads (and the sequential search, on a long line)
// run on a thread whose stack is reserved for that depth. A reserved stack
// costs address space only until it is touched, so the reserve can be
// generous; the recursion itself stays as fast as it is.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>

namespace karven {

// The stack for a search over n tasks: a base of 8 MB and room for one
// frame of the load enumeration and one of a station per task.
uint64_t searchStackBytes(int64_t n);

// Runs work on a new thread with a stack of stackBytes and waits for it.
void runWithStack(uint64_t stackBytes, std::function<void()> work);

// A thread with a stack of stackBytes (or the default stack, when the
// system refuses that size), running work until join(); throws
// std::system_error when no thread can be made, as std::thread does.
class DeepThread {
public:
    DeepThread(uint64_t stackBytes, std::function<void()> work);
    DeepThread(const DeepThread&) = delete;
    DeepThread& operator=(const DeepThread&) = delete;
    ~DeepThread();
    void join();

private:
    static void* start(void* self);
    std::function<void()> work_;
    pthread_t handle_{};
    bool running_ = false;
};

}  // namespace karven
