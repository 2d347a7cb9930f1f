#include "ddraw/change_finder.h"

#include "ddraw/rect_merge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace ddraw {
namespace {

// Unlocks in a row that change (nearly) everything, or locks whose fetch wrote (nearly)
// all of the rectangle, before the finder rests; and how many locks it rests. The rest's
// frames cost nothing extra. After a rest one such frame starts the next: the frame that
// looks again costs about two passes over the rectangle.
constexpr int kWholeFramesBeforeRest = 2;
constexpr int kRestingLocks = 60;

// Whether most of the rectangle is covered (three quarters of it or more).
bool Most(std::int64_t area, const RECT& rect) { return area * 4 >= Area(rect) * 3; }

// Runs of neighbouring rows this close side by side start as one rectangle.
constexpr LONG kJoinPixels = 2;
// Rectangles kept while the rows are read; more, and the whole rectangle is sent.
constexpr std::size_t kMostRectangles = 256;
// Where the shadow holds the memory: a few rectangles, the oldest forgotten first.
constexpr std::size_t kMostHeld = 8;

// A row's changed run is split where this many unchanged pixels lie inside it, unless
// it spans most of the row (a row changed from end to end is not read twice).
constexpr std::size_t kSplitPixels = 64;

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::uint64_t Word(const BYTE* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether the 32 bytes at a and b differ: four words at once, without a branch each.
bool Differ32(const BYTE* a, const BYTE* b)
{
    return ((Word(a) ^ Word(b)) | (Word(a + 8) ^ Word(b + 8)) | (Word(a + 16) ^ Word(b + 16)) |
            (Word(a + 24) ^ Word(b + 24))) != 0;
}

// The first byte in [0, n) where a and b differ, n when none does.
std::size_t FirstDifference(const BYTE* a, const BYTE* b, std::size_t n)
{
    std::size_t i = 0;
    while (i + 32 <= n && !Differ32(a + i, b + i)) i += 32;
    while (i + 8 <= n && Word(a + i) == Word(b + i)) i += 8;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// One past the last byte in [0, n) where a and b differ, 0 when none does.
std::size_t LastDifference(const BYTE* a, const BYTE* b, std::size_t n)
{
    std::size_t i = n;
    while (i >= 32 && !Differ32(a + i - 32, b + i - 32)) i -= 32;
    while (i >= 8 && Word(a + i - 8) == Word(b + i - 8)) i -= 8;
    while (i > 0 && a[i - 1] == b[i - 1]) --i;
    return i;
}

struct Run {
    std::size_t begin;   // bytes from the row's first
    std::size_t end;
};

// Splits [begin, end), which starts and ends with a changed byte, at every stretch of at
// least `gap` unchanged bytes, read a word at a time (a run may so take in up to seven
// unchanged bytes at each end).
void SplitRuns(const BYTE* a, const BYTE* b, std::size_t begin, std::size_t end, std::size_t gap,
               std::vector<Run>& runs)
{
    std::size_t start = begin;
    std::size_t i = begin;
    while (i + 8 <= end) {
        if (Word(a + i) != Word(b + i)) {
            i += 8;
            continue;
        }
        const std::size_t same = i;
        while (i + 8 <= end && Word(a + i) == Word(b + i)) i += 8;
        if (i - same >= gap && i < end) {
            runs.push_back(Run{start, same});
            start = i;
        }
    }
    runs.push_back(Run{start, end});
}

}  // namespace

ChangeFinder::ChangeFinder(const DisplayMode& mode, std::int64_t part_cost) : mode_(mode), part_cost_(part_cost) {}

bool ChangeFinder::Locked(const BYTE* memory, const RECT& rect, const RECT& written)
{
    if (!enabled_ || no_shadow_ || memory == nullptr) return false;
    if (resting_ > 0) {
        if (--resting_ == 0) {
            whole_frames_ = kWholeFramesBeforeRest - 1;
            whole_fetches_ = kWholeFramesBeforeRest - 1;
        }
        Drop(rect);
        return false;
    }
    // A fetch that wrote most of the rectangle (others draw all over it) would be copied
    // into the shadow at every lock, costing more than presenting it all.
    const RECT part{std::max(written.left, rect.left), std::max(written.top, rect.top),
                    std::min(written.right, rect.right), std::min(written.bottom, rect.bottom)};
    const bool wrote = part.left < part.right && part.top < part.bottom;
    whole_fetches_ = wrote && Most(Area(part), rect) ? whole_fetches_ + 1 : 0;
    if (whole_fetches_ >= kWholeFramesBeforeRest) {
        Rest();
        Drop(rect);
        return false;
    }
    if (!shadow_) {
        shadow_.reset(new (std::nothrow) BYTE[std::size_t(mode_.pitch) * mode_.height]);
        if (!shadow_) {
            no_shadow_ = true;
            return false;
        }
    }
    if (ShadowHolds(rect)) {
        if (wrote) Copy(memory, part);
    } else {
        Copy(memory, rect);
        Holds(rect);
    }
    return true;
}

std::vector<RECT> ChangeFinder::Changed(const BYTE* memory, const RECT& rect)
{
    const std::size_t bytes = mode_.bytes_per_pixel();
    const std::size_t pitch = static_cast<std::size_t>(mode_.pitch);
    const std::size_t row_bytes = std::size_t(rect.right - rect.left) * bytes;
    const std::size_t split_gap = kSplitPixels * bytes;
    const std::size_t unsplit = row_bytes - row_bytes / 4;
    std::vector<RECT> done;
    std::vector<RECT> open;   // reaching the row above the one being read
    std::vector<Run> runs;
    bool too_many = false;

    for (LONG y = rect.top; y < rect.bottom; ++y) {
        const std::size_t offset = std::size_t(y) * pitch + std::size_t(rect.left) * bytes;
        const BYTE* now = memory + offset;
        BYTE* was = shadow_.get() + offset;
        if (std::memcmp(now, was, row_bytes) == 0) continue;
        const std::size_t first = FirstDifference(now, was, row_bytes);
        const std::size_t last = LastDifference(now, was, row_bytes);
        runs.clear();
        if (last - first >= 2 * split_gap && last - first < unsplit) {
            SplitRuns(now, was, first, last, split_gap, runs);
            // Split at words: each run's ends are found again to the byte, from its ends.
            for (Run& run : runs) {
                run.end = run.begin + LastDifference(now + run.begin, was + run.begin, run.end - run.begin);
                run.begin += FirstDifference(now + run.begin, was + run.begin, run.end - run.begin);
            }
        } else {
            runs.push_back(Run{first, last});
        }

        for (const Run& run : runs) {
            // Whole pixels, the shadow brought up to date with them.
            const std::size_t begin = run.begin / bytes * bytes;
            const std::size_t end = (run.end + bytes - 1) / bytes * bytes;
            std::memcpy(was + begin, now + begin, end - begin);
            if (too_many) continue;
            const LONG left = rect.left + static_cast<LONG>(begin / bytes);
            const LONG right = rect.left + static_cast<LONG>(end / bytes);
            // A run joins a rectangle reaching the row above that it touches or nearly
            // does; which rectangles are worth merging further is decided at the end.
            const RECT line{left, y, right, y + 1};
            auto joined = std::find_if(open.begin(), open.end(), [&](const RECT& r) {
                return r.bottom >= y && left <= r.right + kJoinPixels && r.left <= right + kJoinPixels;
            });
            if (joined != open.end()) {
                *joined = Bounds(*joined, line);
            } else {
                open.push_back(line);
            }
        }
        // Rectangles the row did not reach are finished.
        for (std::size_t i = 0; i < open.size();) {
            if (open[i].bottom <= y) {
                done.push_back(open[i]);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (done.size() + open.size() > kMostRectangles) too_many = true;
    }
    done.insert(done.end(), open.begin(), open.end());

    std::vector<RECT> parts;
    if (too_many) {
        parts.push_back(rect);
    } else {
        MergeRects(done, kMostParts, part_cost_);
        std::int64_t cost = 0;
        for (const RECT& r : done) cost += Area(r) + part_cost_;
        if (done.size() > 1 && cost >= Area(rect) + part_cost_) parts.push_back(rect);
        else parts = std::move(done);
    }

    // Frames that change most of the rectangle gain little from being looked at.
    std::int64_t changed = 0;
    for (const RECT& r : parts) changed += Area(r);
    whole_frames_ = Most(changed, rect) ? whole_frames_ + 1 : 0;
    if (whole_frames_ >= kWholeFramesBeforeRest) Rest();
    return parts;
}

void ChangeFinder::Told(const BYTE* memory, const std::vector<RECT>& parts)
{
    for (const RECT& part : parts) Copy(memory, part);
}

void ChangeFinder::Rest()
{
    whole_frames_ = 0;
    whole_fetches_ = 0;
    resting_ = kRestingLocks;
}

void ChangeFinder::Abandoned(const RECT& rect) { Drop(rect); }

bool ChangeFinder::ShadowHolds(const RECT& rect) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const RECT& r) { return Inside(rect, r); });
}

void ChangeFinder::Holds(const RECT& rect)
{
    std::erase_if(held_, [&](const RECT& r) { return Inside(r, rect); });
    if (held_.size() == kMostHeld) held_.erase(held_.begin());
    held_.push_back(rect);
}

void ChangeFinder::Drop(const RECT& rect)
{
    std::erase_if(held_, [&](const RECT& r) { return Overlap(r, rect); });
}

void ChangeFinder::Copy(const BYTE* memory, const RECT& rect)
{
    const std::size_t bytes = mode_.bytes_per_pixel();
    const std::size_t pitch = static_cast<std::size_t>(mode_.pitch);
    const std::size_t length = std::size_t(rect.right - rect.left) * bytes;
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        const std::size_t offset = std::size_t(y) * pitch + std::size_t(rect.left) * bytes;
        std::memcpy(shadow_.get() + offset, memory + offset, length);
    }
}

}  // namespace ddraw
