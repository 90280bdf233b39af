/*
 * Reads small kernel files whole and parses /proc/self/cgroup into the v2 path and the v1 memory
 * and cpu paths. The memory and core counts walk these paths with for_each_cgroup_ancestor. A file
 * that cannot be read or a number that cannot be parsed gives an empty optional rather than an
 * error.
 */
#include "core/system_files.hpp"

#include <charconv>
#include <fstream>
#include <sstream>

namespace korvale {

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> read_number(const std::string& path) {
    const auto text = read_file(path);
    if (!text) return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text->data() + text->size();
    // from_chars stops at the first non-digit, so "1234\n" reads as 1234; "max" or an empty file
    // consumes no digit and fails, and a value past 64 bits fails as out of range.
    const auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr == text->data()) return std::nullopt;
    return value;
}

CgroupPaths cgroup_paths(const std::string& proc_self_cgroup) {
    CgroupPaths out;
    std::istringstream lines(proc_self_cgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-ID:controller-list:path
        const auto first = line.find(':');
        // Lines with fewer than two colons are skipped; the path keeps any colons after the
        // second.
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // The v2 line is hierarchy 0 with an empty controller list, as in "0::/user.slice".
        if (id == "0" && controllers.empty()) {
            out.v2 = path;
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        // v1 controllers can be joined by commas, as in "cpu,cpuacct", so each name is checked; a
        // later line overwrites an earlier path.
        while (std::getline(names, name, ',')) {
            if (name == "memory") out.v1_memory = path;
            if (name == "cpu") out.v1_cpu = path;
        }
    }
    return out;
}

}  // namespace korvale
