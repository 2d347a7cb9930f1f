#pragma once
// Bytes this process has handed to write calls so far (/proc/self/io's wchar): what a
// client sent through its X socket, where nothing else writes.
#include <cstdint>
#include <fstream>
#include <string>

namespace testsupport {

inline std::uint64_t WrittenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

}  // namespace testsupport
