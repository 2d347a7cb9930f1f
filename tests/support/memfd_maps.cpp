/*
 * Picks the lines naming /memfd:scanpane-shm out of a /proc maps listing, then takes sizes from
 * their address ranges or seals from the memory behind them. Results are one per mapping, so a
 * segment mapped twice counts twice.
 */
#include "support/memfd_maps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

std::vector<std::size_t> MemfdSegmentMappings(pid_t pid)
{
    std::vector<std::size_t> sizes;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    if (!in) {
        ADD_FAILURE() << "cannot read the mappings of process " << pid;
        return sizes;
    }
    std::string line;
    while (std::getline(in, line)) {
        // start-end perms offset device inode path
        if (line.find("/memfd:scanpane-shm") == std::string::npos) continue;
        std::istringstream fields(line);
        unsigned long start = 0;
        unsigned long end = 0;
        char dash = 0;
        // A range 7f0000000000-7f0000004000 gives 0x4000, so 16384 is stored.
        fields >> std::hex >> start >> dash >> end;
        if (fields && end > start) sizes.push_back(end - start);
    }
    return sizes;
}

std::optional<std::vector<int>> MemfdSegmentSeals()
{
    std::vector<int> seals;
    std::ifstream in("/proc/self/maps");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("/memfd:scanpane-shm") == std::string::npos) continue;
        // The text before the first space is the address range, which is also the entry's name in
        // map_files.
        const std::string range = line.substr(0, line.find(' '));
        const std::string path = "/proc/self/map_files/" + range;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // This is reached only once a mapping matched: a normal user with no such mapping gets an
        // empty list instead of nothing.
        if (fd < 0 && errno == EPERM && geteuid() != 0) return std::nullopt;
        if (fd < 0) {
            ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
            seals.push_back(-1);
            continue;
        }
        seals.push_back(fcntl(fd, F_GET_SEALS));
        close(fd);
    }
    return seals;
}

}  // namespace testsupport
