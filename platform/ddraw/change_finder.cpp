#include "ddraw/change_finder.h"

#include "ddraw/rect.h"
#include "ddraw/rect_merge.h"

#include <algorithm>
#include <cstdint>
#include <chrono>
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

// Rests where comparing was measured to lose: the first is short, to time presenting
// whole; each look that loses again doubles the next, up to ten seconds at 50 frames a
// second, and a look that wins makes it short again.
constexpr int kShortestRest = 8;
constexpr int kLongestRest = 512;
// Looks timed after a rest before they are weighed again.
constexpr std::size_t kLooksAfterRest = 4;
// Looks in a row that win before presenting whole is timed again (about 20 s at 50 fps):
// what the connection costs may have changed.
constexpr std::uint64_t kWinsBeforeRetiming = 1024;

// Whether most of the rectangle is covered (three quarters of it or more).
bool Most(std::int64_t area, const RECT& rect) { return area * 4 >= Area(rect) * 3; }

// Runs of neighbouring rows this close side by side start as one rectangle.
constexpr LONG kJoinPixels = 2;
// Rectangles kept while the rows are read; more, and the whole rectangle is sent.
constexpr std::size_t kMostRectangles = 256;
// A row's changed run is split where this many unchanged pixels lie inside it (fewer
// where a part costs less, down to the least), unless it spans most of the row (a row
// changed from end to end is not read twice).
constexpr std::int64_t kSplitPixels = 64;
constexpr std::int64_t kLeastSplitPixels = 8;

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    std::size_t begin;  // bytes from the row's first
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

ChangeFinder::ChangeFinder(const DisplayMode& mode, std::int64_t part_cost, bool weigh, Clock clock)
    : mode_(mode),
      part_cost_(part_cost),
      weigh_(weigh),
      clock_(clock ? std::move(clock) : Clock(SteadyNow)),
      rest_locks_(kShortestRest)
{}

bool ChangeFinder::Locked(const BYTE* memory, const RECT& rect, const RECT& written, const BYTE* reference)
{
    if (!enabled_ || memory == nullptr) return false;
    ++locks_;
    // Locks cannot overlap a held one: any look still open here ended without an unlock.
    std::erase_if(looking_, [&](const Looking& l) { return Overlap(l.rect, rect); });
    const RECT part = Intersect(written, rect);
    const bool wrote = !Empty(part);
    if (resting_ > 0) {
        // Another client draws here: sending whole would overwrite its drawing with stale
        // memory at every unlock, so a rest for cost ends at once.
        if (rest_ == Rest::Costly && wrote) {
            resting_ = 0;
        } else {
            if (--resting_ == 0) {
                if (rest_ == Rest::Whole) {
                    whole_frames_ = kWholeFramesBeforeRest - 1;
                    whole_fetches_ = kWholeFramesBeforeRest - 1;
                }
                rest_ = Rest::Off;
            }
            Drop(rect);
            return false;
        }
        rest_ = Rest::Off;
    }
    // A fetch that wrote most of the rectangle (others draw all over it) would be copied
    // into the shadow at every lock, costing more than presenting it all.
    whole_fetches_ = wrote && Most(Area(part), rect) ? whole_fetches_ + 1 : 0;
    if (whole_fetches_ >= kWholeFramesBeforeRest) {
        StartRest(Rest::Whole, kRestingLocks);
        Drop(rect);
        return false;
    }
    // Where the last unlock here was told its changes, the device's memory holds writes it
    // never presented: no picture of the screen. A program that names its changes is
    // spared a copy of its own at every lock; should it unlock without naming them, the
    // rectangle is sent whole, once.
    if (reference != nullptr &&
        std::any_of(told_.begin(), told_.end(), [&](const RECT& r) { return Overlap(r, rect); })) {
        Drop(rect);
        looking_.push_back(Looking{rect, nullptr});
        return true;
    }
    if (reference != nullptr) {
        Drop(rect);
        looking_.push_back(Looking{rect, reference});
        return true;
    }
    Shadow* shadow = Holding(rect);
    if (shadow != nullptr) {
        if (wrote) Copy(memory, part, *shadow);
    } else {
        Drop(rect);
        shadow = Make(rect);
        if (shadow == nullptr) return false;
        Copy(memory, rect, *shadow);
    }
    shadow->used = locks_;
    looking_.push_back(Looking{rect, nullptr});
    return true;
}

std::vector<RECT> ChangeFinder::Changed(const BYTE* memory, const RECT& rect)
{
    const auto look = std::find_if(looking_.begin(), looking_.end(), [&](const Looking& l) { return l.rect == rect; });
    if (look == looking_.end()) return {rect};
    const BYTE* const reference = look->reference;
    looking_.erase(look);
    std::erase_if(told_, [&](const RECT& r) { return Overlap(r, rect); });
    const std::int64_t started = Now();

    const std::size_t bytes = mode_.bytes_per_pixel();
    const std::size_t pitch = static_cast<std::size_t>(mode_.pitch);
    const std::size_t row_bytes = std::size_t(rect.right - rect.left) * bytes;
    // What the memory held at the lock: the reference at the memory's pitch, or the
    // shadow's rows packed to its width, brought up to date as the changes are found.
    BYTE* copy = nullptr;
    const BYTE* was = nullptr;
    std::size_t was_pitch = pitch;
    if (reference != nullptr) {
        was = reference + Offset(rect);
    } else {
        Shadow* shadow = Holding(rect);
        if (shadow == nullptr) return {rect};
        was_pitch = std::size_t(shadow->rect.right - shadow->rect.left) * bytes;
        copy = shadow->bytes.get() + std::size_t(rect.top - shadow->rect.top) * was_pitch +
               std::size_t(rect.left - shadow->rect.left) * bytes;
        was = copy;
    }
    // Split where the unchanged pixels cost more to send than a part of their own does:
    // through a socket a few pixels, with shared memory the most.
    const std::size_t split_gap =
        static_cast<std::size_t>(std::clamp<std::int64_t>(part_cost_, kLeastSplitPixels, kSplitPixels)) * bytes;
    const std::size_t unsplit = row_bytes - row_bytes / 4;
    std::vector<RECT> done;
    std::vector<RECT> open;  // reaching the row above the one being read
    std::vector<Run> runs;
    bool too_many = false;

    const BYTE* now = memory + Offset(rect);
    for (LONG y = rect.top; y < rect.bottom; ++y, now += pitch, was += was_pitch) {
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
            if (copy != nullptr) {
                std::memcpy(copy + std::size_t(y - rect.top) * was_pitch + begin, now + begin, end - begin);
            }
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
                *joined = Union(*joined, line);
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
    if (whole_frames_ >= kWholeFramesBeforeRest) StartRest(Rest::Whole, kRestingLocks);
    compared_ = Now() - started;
    return parts;
}

void ChangeFinder::Told(const BYTE* memory, const RECT& rect, const std::vector<RECT>& parts)
{
    const auto look = std::find_if(looking_.begin(), looking_.end(), [&](const Looking& l) { return l.rect == rect; });
    if (look == looking_.end()) return;
    const bool referenced = look->reference != nullptr;
    looking_.erase(look);
    Shadow* shadow = referenced ? nullptr : Holding(rect);
    if (shadow == nullptr) {
        // Compared against the device's memory (or nothing, after an earlier told unlock).
        if (std::none_of(told_.begin(), told_.end(), [&](const RECT& r) { return r == rect; })) {
            std::erase_if(told_, [&](const RECT& r) { return Overlap(r, rect); });
            told_.push_back(rect);
        }
        return;
    }
    for (const RECT& part : parts) Copy(memory, part, *shadow);
}

std::int64_t ChangeFinder::Now() const { return weigh_ && enabled_ ? clock_() : 0; }

void ChangeFinder::Presented(const RECT& rect, bool looked, std::int64_t started)
{
    if (!weigh_ || !enabled_) return;
    const double pixels = static_cast<double>(Area(rect));
    const double took = static_cast<double>(Now() - started);
    if (!looked) {
        whole_.Add(took / pixels);
        return;
    }
    finding_.Add((static_cast<double>(compared_) + took) / pixels);
    compared_ = 0;
    ++timed_looks_;
    Weigh();
}

void ChangeFinder::Weigh()
{
    if (rest_ != Rest::Off || timed_looks_ < kSamples || finding_.Count() < looks_needed_) return;
    if (whole_.Count() == 0) {
        // Presenting whole has not been timed yet: a short rest does.
        StartRest(Rest::Costly, kShortestRest);
        return;
    }
    if (finding_.Median() > whole_.Median()) {
        StartRest(Rest::Costly, rest_locks_);
        rest_locks_ = std::min(rest_locks_ * 2, kLongestRest);
        return;
    }
    rest_locks_ = kShortestRest;
    if (++wins_ >= kWinsBeforeRetiming) {
        wins_ = 0;
        whole_.Clear();
    }
}

void ChangeFinder::StartRest(Rest kind, int locks)
{
    whole_frames_ = 0;
    whole_fetches_ = 0;
    rest_ = kind;
    resting_ = locks;
    // The looks after the rest are timed afresh: what the connection costs may change.
    finding_.Clear();
    looks_needed_ = kLooksAfterRest;
    wins_ = 0;
}

void ChangeFinder::Abandoned(const RECT& rect)
{
    std::erase_if(looking_, [&](const Looking& l) { return Overlap(l.rect, rect); });
    Drop(rect);
}

std::size_t ChangeFinder::ShadowBytes() const
{
    std::size_t total = 0;
    for (const Shadow& s : shadows_) total += std::size_t(Area(s.rect)) * mode_.bytes_per_pixel();
    return total;
}

ChangeFinder::Shadow* ChangeFinder::Holding(const RECT& rect)
{
    const auto held =
        std::find_if(shadows_.begin(), shadows_.end(), [&](const Shadow& s) { return Contains(s.rect, rect); });
    return held != shadows_.end() ? &*held : nullptr;
}

ChangeFinder::Shadow* ChangeFinder::Make(const RECT& rect)
{
    if (shadows_.size() >= kMostShadows) {
        // The least recently locked goes, unless a lock open now compares against it.
        auto oldest = shadows_.end();
        for (auto s = shadows_.begin(); s != shadows_.end(); ++s) {
            const bool open = std::any_of(looking_.begin(), looking_.end(), [&](const Looking& l) {
                return l.reference == nullptr && Contains(s->rect, l.rect);
            });
            if (!open && (oldest == shadows_.end() || s->used < oldest->used)) oldest = s;
        }
        if (oldest == shadows_.end()) return nullptr;
        shadows_.erase(oldest);
    }
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[std::size_t(Area(rect)) * mode_.bytes_per_pixel()]);
    if (!bytes) return nullptr;
    shadows_.push_back(Shadow{rect, std::move(bytes), locks_});
    return &shadows_.back();
}

void ChangeFinder::Drop(const RECT& rect)
{
    std::erase_if(shadows_, [&](const Shadow& s) { return Overlap(s.rect, rect); });
}

void ChangeFinder::Copy(const BYTE* memory, const RECT& rect, Shadow& shadow) const
{
    const std::size_t bytes = mode_.bytes_per_pixel();
    const std::size_t pitch = static_cast<std::size_t>(mode_.pitch);
    const std::size_t length = std::size_t(rect.right - rect.left) * bytes;
    const std::size_t shadow_pitch = std::size_t(shadow.rect.right - shadow.rect.left) * bytes;
    const BYTE* from = memory + Offset(rect);
    BYTE* to = shadow.bytes.get() + std::size_t(rect.top - shadow.rect.top) * shadow_pitch +
               std::size_t(rect.left - shadow.rect.left) * bytes;
    for (LONG y = rect.top; y < rect.bottom; ++y, from += pitch, to += shadow_pitch) std::memcpy(to, from, length);
}

std::size_t ChangeFinder::Offset(const RECT& rect) const
{
    return std::size_t(rect.top) * static_cast<std::size_t>(mode_.pitch) +
           std::size_t(rect.left) * mode_.bytes_per_pixel();
}

void ChangeFinder::Costs::Add(double cost)
{
    samples_[next_] = cost;
    next_ = (next_ + 1) % samples_.size();
    count_ = std::min(count_ + 1, samples_.size());
}

double ChangeFinder::Costs::Median() const
{
    std::array<double, kSamples> sorted = samples_;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(count_ / 2);
    std::nth_element(sorted.begin(), middle, sorted.begin() + static_cast<std::ptrdiff_t>(count_));
    return *middle;
}

}  // namespace ddraw
