// Threads sharing one computation: the calling thread and helpers, started
// on the first run that asks for them and kept until the team goes, so that
// a call that never needs them never pays for them.
//
// A run hands each thread its index and an InterruptPoll: on the calling
// thread the caller's own poll (the one a boundary's check reaches), on a
// helper one that stops it once the run has failed. So a Ctrl-C seen by the
// caller, or a failure anywhere, ends the whole run within a poll interval,
// and the first exception thrown is rethrown to the caller once every
// thread has left the task (nothing still touches what it shares).
//
// Waiting threads spin for a while before they sleep: a computation makes
// runs back to back with a little work of the caller's between them, and
// waking a sleeping thread costs tens of microseconds (more in a virtual
// machine, where the idle CPU is halted).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/interrupt.hpp"

namespace korvale {

class ThreadTeam {
public:
    using Task = std::function<void(std::size_t thread, InterruptPoll& poll)>;

    // threads: 0 for the cores this process may use (core/cores.hpp), looked
    // up when first asked for, so that a call that never shares its work
    // reads no file.
    explicit ThreadTeam(std::size_t threads) noexcept : size_(threads) {}
    ~ThreadTeam();
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    std::size_t size();
    // Runs made on more than one thread so far (for the tests).
    std::size_t shared_runs() const noexcept { return shared_runs_; }

    // Runs task(t, poll) for t = 0 .. threads - 1 (threads at most size();
    // fewer when the system will not start more threads: the tasks must not
    // depend on how many run), t = 0 on the calling thread with `poll`.
    // Returns when all have returned.
    void run(std::size_t threads, InterruptPoll& poll, const Task& task);

private:
    void start_helpers(std::size_t count);
    void helper(std::size_t index);

    std::size_t size_;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const Task* task_ = nullptr;
    std::size_t joining_ = 0, shared_runs_ = 0;
    std::atomic<std::size_t> generation_{0}, running_{0};
    bool quit_ = false;
    std::atomic<bool> stop_{false};
    std::exception_ptr failure_;
};

}  // namespace korvale
