/*
 * Counts the cores this process may keep busy. It starts from the number of CPUs in the thread's
 * affinity mask, then lowers that to the smallest CPU quota found in the cgroup v2 and v1 cpu
 * hierarchies, walking each cgroup up to the root. cpu_max_cores and cfs_quota_cores parse the
 * files' text and share quota_cores for the rounding up. The files are reread on each call, and a
 * file that cannot be read or parsed imposes no cap.
 */
#include "core/cores.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "core/system_files.hpp"

namespace korvale {

namespace {

// Ceiling division: a quota of 150000 over a period of 100000 gives (150000 + 99999) / 100000 = 2
// cores. Non-positive values, such as v1's "-1" for no limit, give nothing.
std::optional<std::size_t> quota_cores(std::int64_t quota, std::int64_t period) {
    if (quota <= 0 || period <= 0) return std::nullopt;
    return static_cast<std::size_t>((quota + period - 1) / period);
}

// Reads the first whitespace-separated integer, so a trailing newline in a file is ignored; text
// that does not start with a number gives nothing.
std::optional<std::int64_t> leading_integer(const std::string& text) {
    std::istringstream in(text);
    std::int64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The CPUs this thread may run on; nothing when the kernel does not say.
std::optional<std::size_t> affinity_cores() {
    // The mask grows fourfold from 1024 CPUs up to 2^20 while the kernel refuses it, since
    // sched_getaffinity fails when the given mask is smaller than the kernel's own; CPU_COUNT_S
    // counts only the set bits within that size.
    for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 4) {
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        std::vector<unsigned char> storage(size);
        auto* set = reinterpret_cast<cpu_set_t*>(storage.data());
        if (sched_getaffinity(0, size, set) == 0) return static_cast<std::size_t>(CPU_COUNT_S(size, set));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> cpu_max_cores(const std::string& cpu_max) {
    std::istringstream in(cpu_max);
    std::string quota;
    std::int64_t period = 0;
    // "max" means no limit; text with fewer than two fields fails the extraction and also gives
    // nothing.
    if (!(in >> quota >> period) || quota == "max") return std::nullopt;
    const auto value = leading_integer(quota);
    return value ? quota_cores(*value, period) : std::nullopt;
}

std::optional<std::size_t> cfs_quota_cores(const std::string& quota, const std::string& period) {
    const auto q = leading_integer(quota), p = leading_integer(period);
    return q && p ? quota_cores(*q, *p) : std::nullopt;
}

std::size_t available_cores() {
    // Without an affinity figure the count starts at 1, so no quota can raise it.
    std::size_t cores = affinity_cores().value_or(1);
    auto cap = [&](std::optional<std::size_t> quota) {
        if (quota) cores = std::min(cores, *quota);
    };
    if (const auto text = read_file("/proc/self/cgroup")) {
        const CgroupPaths paths = cgroup_paths(*text);
        if (paths.v2)
            for_each_cgroup_ancestor(*paths.v2, [&](const std::string& cgroup) {
                if (const auto max = read_file("/sys/fs/cgroup" + cgroup + "/cpu.max")) cap(cpu_max_cores(*max));
            });
        if (paths.v1_cpu)
            for_each_cgroup_ancestor(*paths.v1_cpu, [&](const std::string& cgroup) {
                const std::string dir = "/sys/fs/cgroup/cpu" + cgroup;
                const auto quota = read_file(dir + "/cpu.cfs_quota_us"), period = read_file(dir + "/cpu.cfs_period_us");
                if (quota && period) cap(cfs_quota_cores(*quota, *period));
            });
    }
    // Keeps the result at least 1 whatever the affinity count reports.
    return std::max<std::size_t>(cores, 1);
}

}  // namespace korvale
