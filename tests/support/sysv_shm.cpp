/*
 * Reads the kernel's table of System V shared-memory segments into entries that tests can filter
 * by creator and print. SegmentsCreatedBy narrows what AllSegments returns, and Describe formats
 * such a list. Nothing is kept between calls, so AllSegments shows the table as it is at that
 * moment.
 */
#include "support/sysv_shm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

std::vector<ShmEntry> AllSegments()
{
    std::vector<ShmEntry> entries;
    std::ifstream in("/proc/sysvipc/shm");
    if (!in) {
        ADD_FAILURE() << "cannot read /proc/sysvipc/shm";
        return entries;
    }
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        // key shmid perms size cpid lpid nattch ...; perms are octal.
        std::istringstream fields(line);
        long key = 0;
        ShmEntry entry;
        pid_t last = 0;
        // std::oct holds until std::dec: "600" is read as octal, 384, and Describe prints it as
        // 384.
        fields >> key >> entry.id >> std::oct >> entry.mode >> std::dec >> entry.size >> entry.creator >> last >>
            entry.attached;
        // A row with a field that does not parse is dropped.
        if (fields) entries.push_back(entry);
    }
    return entries;
}

std::vector<ShmEntry> SegmentsCreatedBy(pid_t pid)
{
    std::vector<ShmEntry> entries = AllSegments();
    std::erase_if(entries, [pid](const ShmEntry& entry) { return entry.creator != pid; });
    return entries;
}

std::string Describe(const std::vector<ShmEntry>& segments)
{
    std::string text;
    for (const ShmEntry& s : segments)
        text += "segment " + std::to_string(s.id) + " mode " + std::to_string(s.mode) + " size " +
                std::to_string(s.size) + " by " + std::to_string(s.creator) + " attached " +
                std::to_string(s.attached) + "\n";
    return text;
}

}  // namespace testsupport
