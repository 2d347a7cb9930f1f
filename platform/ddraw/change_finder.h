#pragma once
// Finds which pixels of a locked rectangle the caller changed, so that an unlock sends the
// screen only those. An unlock compares the memory row by row with what it held at the
// lock, bringing that up to date as it reads, and turns the rows' changed runs into a few
// rectangles. What the memory held comes from the device's newest presented memory where
// it offers one, else from a shadow: a copy of the locked rectangle packed to its width,
// kept for the last few rectangles locked. Where frames keep changing (nearly) all of their
// rectangle, where others keep drawing all over it, or where presenting all of it is
// measured to cost less than comparing and presenting the parts, it stops looking for a
// while: those frames are sent whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ddraw/display_driver.h"

namespace ddraw {

class ChangeFinder {
public:
    // Nanoseconds on a steady clock.
    using Clock = std::function<std::int64_t()>;

    // part_cost: what one more part costs the device, in pixels sent (see PartCost).
    // weigh: the device's presents take as long as they cost (PresentWaits); the finder
    // then times its passes and the presents on `clock` and rests where comparing loses.
    ChangeFinder(const DisplayMode& mode, std::int64_t part_cost, bool weigh = false, Clock clock = {});

    // At a lock of `rect`, after the fetch wrote `written` (a part of rect, maybe empty)
    // into `memory`: whether this lock's changes will be looked for. `reference`, where not
    // null, is laid out as memory, holds what it holds in rect and stays unwritten until
    // the unlock: it is compared against, and no shadow is kept. False when the finder
    // rests or has no shadow; the unlock then sends all of rect.
    bool Locked(const BYTE* memory, const RECT& rect, const RECT& written, const BYTE* reference = nullptr);

    // At the unlock of a rectangle Locked said yes to: what of it differs from the memory
    // at the lock, as at most kMostParts non-overlapping rectangles (empty when nothing
    // changed, rect itself when sending the parts would cost as much as the whole).
    std::vector<RECT> Changed(const BYTE* memory, const RECT& rect);

    // At the unlock of a rectangle Locked said yes to, whose caller named what it changed:
    // those parts (inside rect) were presented. A shadow takes them from the memory and
    // keeps the lock's elsewhere, so a later unlock still sends what the caller changed
    // there; where the lock compared against the device's memory, that memory now holds
    // writes never presented: the next lock there makes no copy, and should its unlock
    // not name its changes, it is sent whole.
    void Told(const BYTE* memory, const RECT& rect, const std::vector<RECT>& parts);

    // The clock where the finder weighs, else 0: read before an unlock's present, and
    // given to Presented after it succeeded with `looked` (whether Changed found parts).
    std::int64_t Now() const;
    void Presented(const RECT& rect, bool looked, std::int64_t started);

    // A lock taken and given up without an unlock (its surface destroyed): its memory
    // may have been written, so no shadow holds it any more.
    void Abandoned(const RECT& rect);

    // What one more part costs, once the device knows how it presents.
    void SetPartCost(std::int64_t part_cost) { part_cost_ = part_cost; }
    // Whether presents are timed and weighed against comparing (see the constructor).
    void SetWeigh(bool weigh) { weigh_ = weigh; }

    // Off: every lock's changes are sent whole, as before the finder (for measuring).
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // Bytes the shadows hold now.
    std::size_t ShadowBytes() const;

    // At most this many parts an unlock: a present request each, and a damage rectangle.
    static constexpr std::size_t kMostParts = 64;
    // Shadows kept at once, the least recently used dropped first.
    static constexpr std::size_t kMostShadows = 4;
    // Frames measured before a rest is weighed.
    static constexpr std::size_t kSamples = 16;

private:
    struct Shadow {
        RECT rect;
        std::unique_ptr<BYTE[]> bytes;  // rows of rect packed to its width
        std::uint64_t used = 0;         // when it was last locked, in locks
    };
    struct Looking {
        RECT rect;
        const BYTE* reference;  // null: the shadow holding rect
    };
    // Recent costs, in nanoseconds a pixel of the rectangle; their median is weighed.
    class Costs {
    public:
        void Add(double cost);
        void Clear() { count_ = next_ = 0; }
        std::size_t Count() const { return count_; }
        double Median() const;

    private:
        std::array<double, kSamples> samples_{};
        std::size_t count_ = 0;
        std::size_t next_ = 0;
    };
    enum class Rest { Off, Whole, Costly };

    void StartRest(Rest kind, int locks);
    void Weigh();
    Shadow* Holding(const RECT& rect);
    Shadow* Make(const RECT& rect);
    void Drop(const RECT& rect);
    void Copy(const BYTE* memory, const RECT& rect, Shadow& shadow) const;
    std::size_t Offset(const RECT& rect) const;

    DisplayMode mode_;
    std::int64_t part_cost_;
    bool weigh_;
    Clock clock_;
    bool enabled_ = true;
    std::vector<Shadow> shadows_;   // none overlapping another
    std::vector<Looking> looking_;  // the locks Locked said yes to, until their unlock
    std::vector<RECT> told_;        // told unlocks that compared against the device's memory
    std::uint64_t locks_ = 0;
    int whole_frames_ = 0;   // unlocks in a row that changed (nearly) everything
    int whole_fetches_ = 0;  // locks in a row whose fetch wrote (nearly) everything
    Rest rest_ = Rest::Off;
    int resting_ = 0;                      // locks left before the finder looks again
    std::int64_t compared_ = 0;            // the last pass's time, till its present is timed
    Costs finding_;                        // comparing and presenting the parts, since the last rest
    Costs whole_;                          // presenting all of the rectangle
    std::size_t timed_looks_ = 0;          // in all: none is weighed before kSamples
    std::size_t looks_needed_ = kSamples;  // since the last rest, before this look is weighed
    int rest_locks_ = 0;                   // how long the next costly rest lasts
    std::uint64_t wins_ = 0;               // looks in a row weighed as cheaper than whole
};

}  // namespace ddraw
