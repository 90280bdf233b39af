/*
 * Runs one task on the calling thread and on helper threads that are started on first need and
 * kept until destruction. The fields that hand a run over are shared and set under mutex_. run
 * publishes task_, joining_ and running_, clears failure_ and stop_, and then bumps generation_.
 * Each helper spins, or sleeps on wake_, until generation_ differs from the value it last saw. It
 * then runs its share if its index is below joining_ and decrements running_; the last one
 * notifies done_. A failure anywhere sets stop_, which makes the helpers' polls throw RunStopped,
 * and the caller waits for running_ to reach zero before it rethrows.
 */
#include "core/thread_team.hpp"

#include "core/cores.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace korvale {

namespace {

// Thrown on a helper whose run has failed elsewhere: it only unwinds the
// helper's share, and is never reported.
struct RunStopped {};

// How long a waiting thread spins before it sleeps: a few runs' worth of
// the caller's work between them.
constexpr std::chrono::microseconds spin_time{1000};

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    // Tells the CPU this is a spin-wait loop; on other architectures the function is empty and the
    // loop spins bare.
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

void throw_if_stopped(void* flag) {
    // Installed as each helper's interrupt check: once stop_ is set, the helper's next poll throws
    // RunStopped and abandons its share.
    if (static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed)) throw RunStopped{};
}

}  // namespace

std::size_t ThreadTeam::size() {
    // Zero means the core count is looked up here, on the first call, and cached in size_.
    if (size_ == 0) size_ = available_cores();
    return size_;
}

ThreadTeam::~ThreadTeam() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a helper between its predicate check and its wait cannot
        // miss the notification.
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void ThreadTeam::start_helpers(std::size_t count) {
    while (helpers_.size() < count) {
        try {
            // Helper indexes start at 1 because index 0 is the calling thread.
            helpers_.emplace_back([this, index = helpers_.size() + 1] { helper(index); });
        } catch (const std::system_error&) {
            return;  // the threads started do the work
        }
    }
}

// Spins until done() holds or the spin time is over; whether it holds.
template <typename Done>
bool spin_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + spin_time;
    for (unsigned round = 1;; ++round) {
        if (done()) return true;
        pause();
        // The clock is read only every 256 rounds, keeping it off the spin path; done is checked
        // once more at the deadline so that a late completion still counts.
        if (round % 256 == 0 && std::chrono::steady_clock::now() > until) return done();
    }
}

void ThreadTeam::helper(std::size_t index) {
    ScopedInterruptCheck check(throw_if_stopped, &stop_);
    std::size_t seen = 0;
    for (;;) {
        // A run is signalled by generation_ changing from the value this helper last took, so a
        // helper that slept through a run still wakes for the next.
        const auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
        const Task* task = nullptr;
        {
            if (!spin_until(started)) {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || started(); });
            }
            std::lock_guard lock(mutex_);
            if (quit_) return;
            seen = generation_.load(std::memory_order_acquire);
            // A helper beyond this run's thread count takes the new generation and waits again
            // without touching running_. For example, with joining_ = 3 only helpers 1 and 2 run.
            if (index >= joining_) continue;
            task = task_;
        }
        try {
            InterruptPoll poll;
            (*task)(index, poll);
        } catch (const RunStopped&) {
        } catch (...) {
            std::lock_guard lock(mutex_);
            // Only the first helper failure is kept; stop_ makes the other helpers unwind at their
            // next poll.
            if (!failure_) failure_ = std::current_exception();
            stop_.store(true, std::memory_order_relaxed);
        }
        // The helper that brings running_ to zero notifies under the mutex, so the caller cannot
        // test finished and then sleep past the notification.
        if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_all();
        }
    }
}

void ThreadTeam::run(std::size_t threads, InterruptPoll& poll, const Task& task) {
    if (threads > 1) threads = std::min(threads, size());
    if (threads > 1) start_helpers(threads - 1);
    // Clips to the helpers actually running. For example, asking for 8 on a 4-core team gives 4,
    // or 2 if only one helper could be started.
    threads = std::min(threads, helpers_.size() + 1);
    if (threads <= 1) {
        task(0, poll);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        task_ = &task;
        joining_ = threads;
        // Counts only the helpers; it is set before generation_ moves, so no helper can decrement
        // it first.
        running_.store(threads - 1, std::memory_order_relaxed);
        failure_ = nullptr;
        stop_.store(false, std::memory_order_relaxed);
        // Bumped last, with acq_rel, so a helper that sees the new value also sees task_ and
        // joining_.
        generation_.fetch_add(1, std::memory_order_acq_rel);
        ++shared_runs_;
    }
    wake_.notify_all();
    std::exception_ptr failure;
    try {
        task(0, poll);
    } catch (...) {
        failure = std::current_exception();
        // The caller still waits for every helper below, so none touches the task's shared data
        // after run returns.
        stop_.store(true, std::memory_order_relaxed);
    }
    const auto finished = [&] { return running_.load(std::memory_order_acquire) == 0; };
    if (!spin_until(finished)) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, finished);
    }
    std::lock_guard lock(mutex_);
    // The caller's own exception takes precedence over one recorded by a helper; failure_ and
    // task_ are then cleared for the next run.
    if (!failure) failure = failure_;
    failure_ = nullptr;
    task_ = nullptr;
    if (failure) std::rethrow_exception(failure);
}

}  // namespace korvale
