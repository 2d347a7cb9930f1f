/*
 * Keeps one entry per window id, in order of first arrival, and raises the generation only when an
 * update or removal really alters the list.
 */
#include "x11/program_windows.h"

#include <algorithm>

namespace x11 {

void ProgramWindows::Update(const ProgramWindow& window)
{
    auto found = std::find_if(windows_.begin(), windows_.end(),
                              [&](const ProgramWindow& w) { return w.id == window.id; });
    if (found == windows_.end()) {
        windows_.push_back(window);
    } else {
        if (*found == window) return;
        *found = window;
    }
    ++generation_;
}

void ProgramWindows::Remove(Window id)
{
    const auto size = windows_.size();
    std::erase_if(windows_, [&](const ProgramWindow& w) { return w.id == id; });
    // An unknown id erases nothing, so the generation stays.
    if (windows_.size() != size) ++generation_;
}

}  // namespace x11
