/*
 * Runs a piece of work on a pthread with a chosen stack size, for searches whose recursion deepens
 * with the number of tasks. The thread starts in the constructor and is joined in the destructor
 * at the latest.
 */
#include "karven/deepstack.h"

#include <cerrno>
#include <system_error>

namespace karven {

namespace {
constexpr uint64_t baseStack = uint64_t{8} << 20;
// Generous beside the frames measured (about 100 bytes of the load
// enumeration per task, a few hundred of a station), for the sanitizers'
// larger frames.
constexpr uint64_t bytesPerTask = 1024;
}  // namespace

// A negative n counts as 0, as the cast would wrap it to a huge size; 1000 tasks give 8388608 +
// 1024000 = 9412608 bytes.
uint64_t searchStackBytes(int64_t n) { return baseStack + static_cast<uint64_t>(n > 0 ? n : 0) * bytesPerTask; }

DeepThread::DeepThread(uint64_t stackBytes, std::function<void()> work) : work_(std::move(work)) {
    pthread_attr_t attr;
    int error = pthread_attr_init(&attr);
    if (error == 0) {
        if (pthread_attr_setstacksize(&attr, static_cast<size_t>(stackBytes)) == 0) {
            error = pthread_create(&handle_, &attr, &DeepThread::start, this);
        } else {
            error = EINVAL;
        }
        pthread_attr_destroy(&attr);
    }
    // Any failure above leads to a second try with the default stack size; only if that fails too
    // does the constructor throw.
    if (error != 0) error = pthread_create(&handle_, nullptr, &DeepThread::start, this);
    if (error != 0) throw std::system_error(error, std::generic_category(), "thread");
    running_ = true;
}

DeepThread::~DeepThread() { join(); }

void DeepThread::join() {
    // Joining a pthread twice is undefined, and the destructor joins again after an explicit
    // join().
    if (!running_) return;
    pthread_join(handle_, nullptr);
    running_ = false;
}

void* DeepThread::start(void* self) {
    static_cast<DeepThread*>(self)->work_();
    return nullptr;
}

void runWithStack(uint64_t stackBytes, std::function<void()> work) {
    DeepThread thread(stackBytes, std::move(work));
    thread.join();
}

}  // namespace karven
