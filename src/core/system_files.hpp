// Small files the kernel keeps about this process (/proc, cgroups), read
// whole: what the memory checks and the thread count are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvale {

// The file's contents; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string& path);

// A file holding one unsigned number ("max" and anything else: nothing).
std::optional<std::uint64_t> read_number(const std::string& path);

// The cgroup paths of this process in /proc/self/cgroup's format: the v2
// path ("0::/PATH") and the v1 memory and cpu controllers' paths.
struct CgroupPaths {
    std::optional<std::string> v2;
    std::optional<std::string> v1_memory;
    std::optional<std::string> v1_cpu;
};
CgroupPaths cgroup_paths(const std::string& proc_self_cgroup);

// A cgroup path and its ancestors up to the root, innermost first ("/a/b",
// "/a", "/"): a parent's limit binds its children.
template <typename Visit>
void for_each_cgroup_ancestor(std::string path, Visit visit) {
    for (;;) {
        visit(path == "/" ? std::string() : path);
        if (path.empty() || path == "/") return;
        const auto slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

}  // namespace korvale
