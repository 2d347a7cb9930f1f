#pragma once
// The list a display system keeps of the program's own top-level windows: its window
// system adds, updates and removes an entry for each, and its display driver reads where
// each one's client area lies and whether it is shown. Entry is the system's record of a
// window (what it is keyed by, its place and size, whether it is viewable, a count of its
// changes); Key names the record's member that identifies the window.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace vcl {

template <typename Entry, auto Key>
class ProgramWindowList {
public:
    using Handle = std::remove_cvref_t<decltype(std::declval<const Entry&>().*Key)>;

    // Adds the window, or replaces what was known of it; false when nothing changed.
    bool Update(const Entry& entry)
    {
        const auto found =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.*Key == entry.*Key; });
        if (found == entries_.end()) {
            entries_.push_back(entry);
        } else {
            if (*found == entry) return false;
            *found = entry;
        }
        ++generation_;
        return true;
    }

    void Remove(Handle handle)
    {
        const auto size = entries_.size();
        std::erase_if(entries_, [&](const Entry& e) { return e.*Key == handle; });
        if (entries_.size() != size) ++generation_;
    }

    // What is known of the window, or null.
    const Entry* Find(Handle handle) const
    {
        const auto found =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.*Key == handle; });
        return found == entries_.end() ? nullptr : &*found;
    }

    // In the order the windows were first added.
    const std::vector<Entry>& All() const { return entries_; }
    // Counts every change, so a reader can tell cheaply whether anything moved.
    std::uint64_t generation() const { return generation_; }

private:
    std::vector<Entry> entries_;
    std::uint64_t generation_ = 0;
};

}  // namespace vcl
