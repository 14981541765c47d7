// The one test of whether a phase must end early: its deadline has passed,
// or the caller's interrupt (or a search's cancel) is set.
#pragma once

#include <atomic>
#include <chrono>

namespace karven {

inline bool timeIsUp(std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* interrupt,
                     const std::atomic<bool>* cancel = nullptr) {
    return std::chrono::steady_clock::now() >= deadline ||
           (interrupt != nullptr && interrupt->load(std::memory_order_relaxed)) ||
           (cancel != nullptr && cancel->load(std::memory_order_relaxed));
}

}  // namespace karven
