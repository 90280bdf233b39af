// How many cores this process may keep busy: what the threads of a
// computation default to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace korvale {

// The CPUs of the process's affinity mask, capped by the least CPU quota of
// its cgroup and that cgroup's ancestors (v2 cpu.max, v1 cpu.cfs_quota_us
// over cpu.cfs_period_us), rounded up; at least 1. Read afresh on every call.
std::size_t available_cores();

// The parsing behind it, given the files' contents (for the tests): the
// cores a v2 cpu.max ("max 100000", "150000 100000") allows, rounded up;
// nothing when unlimited or unreadable. v1 gives the same from quota and
// period ("-1" for none).
std::optional<std::size_t> cpu_max_cores(const std::string& cpu_max);
std::optional<std::size_t> cfs_quota_cores(const std::string& quota, const std::string& period);

}  // namespace korvale
