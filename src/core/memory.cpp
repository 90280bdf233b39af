/*
 * Estimates how much memory the process can still get and refuses large requests before they are
 * made. available_memory takes the least of the kernel's MemAvailable, the headroom of each memory
 * cgroup from the process's own up to the root (v2 and v1), and the room left under RLIMIT_AS and
 * RLIMIT_DATA. require_memory and GrowthCheck compare requests against that figure and throw
 * MemoryShortage, whose message is built with describe_bytes. advise_huge_pages stands apart and
 * only passes a huge-page hint for large buffers to the kernel.
 */
#include "core/memory.hpp"

#include "core/system_files.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace korvale {

namespace {

// The files of one cgroup version's memory controller.
struct CgroupFiles {
    // mount is the hierarchy's root directory; limit and usage are file names inside each cgroup's
    // directory.
    const char* mount;
    const char* limit;
    const char* usage;
};

// The least headroom of the cgroup at path and of its ancestors up to the
// mount point; a parent's limit binds its children. Usage counts the page
// cache, whose inactive part the kernel drops before it refuses memory.
std::optional<std::uint64_t> cgroup_headroom(const CgroupFiles& files, const std::string& path) {
    // Stays empty when no level has both figures readable; "max" in memory.max reads as nothing,
    // so an unlimited level is skipped.
    std::optional<std::uint64_t> least;
    for_each_cgroup_ancestor(path, [&](const std::string& cgroup) {
        const std::string dir = files.mount + cgroup;
        const auto limit = read_number(dir + "/" + files.limit);
        auto usage = read_number(dir + "/" + files.usage);
        if (limit && usage) {
            // The inactive cache is subtracted with a clamp so usage cannot wrap below zero: 800
            // MiB used with 300 MiB inactive counts as 500 MiB.
            if (const auto stat = read_file(dir + "/memory.stat"))
                *usage -= std::min(*usage, inactive_file_bytes(*stat));
            // A cgroup at or over its limit has no headroom at all.
            const std::uint64_t room = *limit > *usage ? *limit - *usage : 0;
            least = least ? std::min(*least, room) : room;
        }
    });
    return least;
}

// Headroom under the process's own limits: RLIMIT_AS bounds every mapping
// (the address space, /proc/self/statm's first field) and RLIMIT_DATA the
// private writable ones, large allocations included (its sixth field). An
// allocation past either fails outright, whatever the machine has free.
// Nothing when neither is set, without reading a file.
std::optional<std::uint64_t> rlimit_headroom() {
    struct rlimit space {}, data {};
    const bool space_limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
    const bool data_limited = getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY;
    if (!space_limited && !data_limited) return std::nullopt;
    const auto statm = read_file("/proc/self/statm");
    if (!statm) return std::nullopt;
    std::istringstream fields(*statm);
    // statm's figures are in pages, total size first and data sixth; fields that are missing stay
    // 0.
    std::uint64_t pages[6] = {};
    for (auto& p : pages) fields >> p;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    auto room = [&](const struct rlimit& limit, std::uint64_t used_pages) {
        // For example, a 1 GiB limit with 200000 pages of 4096 bytes used (819,200,000 bytes)
        // leaves 254,541,824 bytes, about 243 MiB.
        const std::uint64_t used = used_pages * page;
        return limit.rlim_cur > used ? static_cast<std::uint64_t>(limit.rlim_cur) - used : std::uint64_t{0};
    };
    if (space_limited && data_limited) return std::min(room(space, pages[0]), room(data, pages[5]));
    return space_limited ? room(space, pages[0]) : room(data, pages[5]);
}

}  // namespace

std::optional<std::uint64_t> mem_available_kib(const std::string& meminfo) {
    std::istringstream lines(meminfo);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 tests the prefix; substr(13) skips exactly the 13 characters of
        // "MemAvailable:".
        if (line.rfind("MemAvailable:", 0) != 0) continue;
        std::istringstream fields(line.substr(13));
        std::uint64_t kib = 0;
        if (fields >> kib) return kib;
        return std::nullopt;
    }
    return std::nullopt;
}

std::uint64_t inactive_file_bytes(const std::string& memory_stat) {
    std::istringstream lines(memory_stat);
    std::string name;
    std::uint64_t value = 0, local = 0, total = 0;
    bool has_total = false;
    // Reads name and value pairs to the end; a later line with the same name overwrites an earlier
    // one.
    while (lines >> name >> value) {
        if (name == "inactive_file") local = value;
        if (name == "total_inactive_file") {
            total = value;
            has_total = true;
        }
    }
    // v1's usage counts the cgroup's descendants, as its total_ figures do.
    return has_total ? total : local;
}

std::optional<std::uint64_t> available_memory() {
    std::optional<std::uint64_t> least;
    auto take = [&](std::optional<std::uint64_t> figure) {
        if (figure) least = least ? std::min(*least, *figure) : *figure;
    };
    // MemAvailable is given in KiB; the conversion saturates at UINT64_MAX instead of wrapping.
    if (const auto meminfo = read_file("/proc/meminfo"))
        if (const auto kib = mem_available_kib(*meminfo)) take(*kib > UINT64_MAX / 1024 ? UINT64_MAX : *kib * 1024);
    if (const auto text = read_file("/proc/self/cgroup")) {
        const CgroupPaths paths = cgroup_paths(*text);
        if (paths.v2) take(cgroup_headroom({"/sys/fs/cgroup", "memory.max", "memory.current"}, *paths.v2));
        if (paths.v1_memory)
            take(cgroup_headroom({"/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes"},
                                 *paths.v1_memory));
    }
    // The order of the figures does not matter, since take keeps only the minimum.
    take(rlimit_headroom());
    return least;
}

void require_memory(Bytes bytes) {
    // Requests under 16 MiB return before any file is read.
    if (bytes.value() < small_request) return;
    const Bytes needed = bytes + call_overhead;
    const auto available = available_memory();
    // A saturated count is refused even when no figure can be read; otherwise a refusal needs a
    // known figure below the request plus the 1 MiB overhead.
    if (needed.saturated() || (available && needed.value() > *available)) throw MemoryShortage(needed, available);
}

void GrowthCheck::grow(std::size_t held, std::size_t adding) {
    const Bytes wanted = Bytes(held) + adding;
    // Growth within the cleared allowance checks nothing. For example, held 10 MiB plus adding 10
    // MiB is 20 MiB, past the first 16 MiB, so next = max(32, 36) = 36 MiB and require_memory
    // checks 26 MiB.
    if (wanted.value() <= cleared_) return;
    const std::size_t next = std::max((Bytes(cleared_) * 2).value(), (wanted + small_request).value());
    // A saturated total is passed as is so that require_memory refuses it; otherwise only the
    // bytes beyond those already held are checked.
    require_memory(wanted.saturated() ? wanted : Bytes(next - held));
    cleared_ = next;
}

std::string describe_bytes(std::uint64_t bytes) {
    const std::string plain = std::to_string(bytes);
    std::string digits;
    for (std::size_t at = 0; at < plain.size(); ++at) {
        // Puts a comma before every third digit from the right: 1234567 gives "1,234,567".
        if (at > 0 && (plain.size() - at) % 3 == 0) digits += ',';
        digits += plain[at];
    }
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double scaled = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Divides until the value is below 1024 or reaches EiB; 1234567 bytes shows as 1.2 MiB.
    while (scaled >= 1024.0 && unit + 1 < std::size(units)) {
        scaled /= 1024.0;
        ++unit;
    }
    // Under 1024 bytes no scaled figure is added: "512 bytes".
    if (unit == 0) return digits + " bytes";
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f %s", scaled, units[unit]);
    return digits + " bytes (" + shown + ")";
}

MemoryShortage::MemoryShortage(Bytes needed, std::optional<std::uint64_t> available) : needed_(needed) {
    message_ = needed.saturated() ? "not enough memory: the call needs more bytes than a 64-bit count holds"
                                  : "not enough memory: the call needs " + describe_bytes(needed.value());
    if (available) message_ += ", and " + describe_bytes(*available) + " are available";
}

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    // Buffers under 8 MiB (four 2 MiB pages) get no advice.
    if (bytes < 4 * huge) return;  // a few huge pages at least, or no gain
    // Start rounds up and end rounds down to 2 MiB boundaries, so only whole huge pages inside the
    // buffer are advised: 10 MiB at address 1 MiB advises 2 MiB to 10 MiB.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
#ifdef MADV_HUGEPAGE
    // madvise's result is ignored, since a refusal changes nothing.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace korvale
