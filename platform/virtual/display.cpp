/*
 * Simulates a display in plain memory: a byte array stands for the screen, and each device opened
 * on it keeps its own copy that is fetched from and presented to that screen. The display and its
 * devices share one State, which holds the pixels, the scripted results, and the record of calls
 * and live objects. A device copies the mode and generation when it is opened, so a later mode
 * change leaves it lost while newly opened devices work. A device needs a successful OpenPrimary
 * before Fetch or Present can move pixels. Scripted results are consulted before the real checks,
 * so a test can make a chosen step fail.
 */
#include "virtual/display.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>

#include "ddraw/rect.h"

namespace ddraw {
namespace {

struct Scripted {
    HRESULT result = DD_OK;
    VirtualDisplay::Times times = VirtualDisplay::Times::Once;
};

// Validates everything before building the mode, so a bad argument throws and no half-made mode
// gets out. A pitch of 0 asks for rows rounded up to 4 bytes: 5 pixels at 24 bits take 15 bytes
// and get a pitch of 16. An explicit pitch is taken as given, without rounding, if it holds a row.
DisplayMode MakeMode(DWORD width, DWORD height, PixelFormat format, LONG pitch)
{
    const DWORD bits = format.bits_per_pixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        throw std::invalid_argument("VirtualDisplay: bits per pixel must be 8, 16, 24 or 32, not " +
                                    std::to_string(bits));
    }
    constexpr std::uint64_t long_max = std::numeric_limits<LONG>::max();
    if (width == 0 || height == 0 || width > long_max || height > long_max) {
        throw std::invalid_argument("VirtualDisplay: screen size " + std::to_string(width) + "x" +
                                    std::to_string(height) + " is not usable");
    }
    // Widened before multiplying, so that a large width cannot wrap and slip past the checks
    // below.
    const std::uint64_t row = std::uint64_t{width} * (bits / 8);
    const std::uint64_t padded = (row + 3) / 4 * 4;
    if (pitch == 0 && padded > long_max) {
        throw std::invalid_argument("VirtualDisplay: a row of " + std::to_string(width) + " pixels is too long");
    }
    // A negative pitch becomes 0 here, and since a row has at least one byte, the next check
    // rejects it.
    const std::uint64_t used = pitch == 0 ? padded : std::uint64_t(std::max<LONG>(pitch, 0));
    if (used < row) {
        throw std::invalid_argument("VirtualDisplay: pitch " + std::to_string(pitch) + " does not hold a row of " +
                                    std::to_string(row) + " bytes");
    }
    if (used * height > std::numeric_limits<std::ptrdiff_t>::max()) {
        throw std::invalid_argument("VirtualDisplay: screen too large");
    }
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    mode.pitch = static_cast<LONG>(used);
    mode.format = format;
    return mode;
}

std::size_t ScreenBytes(const DisplayMode& mode) { return std::size_t(mode.pitch) * mode.height; }

// Rows are a pitch apart, which may be more than the pixels need. With a pitch of 16 at 24 bits,
// pixel (2, 1) starts at 16 + 6 = 22.
std::size_t Offset(const DisplayMode& mode, DWORD x, DWORD y)
{
    return std::size_t(y) * std::size_t(mode.pitch) + std::size_t(x) * mode.bytes_per_pixel();
}

// Calls copy(offset, length) for each row of rect; screen and memory share the mode.
template <class Copy>
void ForEachRow(const DisplayMode& mode, const RECT& rect, Copy copy)
{
    // Right and bottom are exclusive, so a rectangle from 2 to 5 at 16 bits copies 6 bytes a row.
    // The caller must have checked the rectangle against the screen, as nothing is clipped here.
    const std::size_t length = std::size_t(rect.right - rect.left) * mode.bytes_per_pixel();
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        copy(Offset(mode, DWORD(rect.left), DWORD(y)), length);
    }
}

}  // namespace

// Held through a shared_ptr by the display and by every device, so a device may outlive the
// VirtualDisplay that opened it.
struct VirtualDisplay::State {
    DisplayMode mode;
    std::vector<BYTE> screen;
    bool palette = false;
    bool reference = false;   // devices offer the screen as the memory to compare against
    unsigned generation = 0;  // bumped by every mode change; devices of older ones are lost

    // One queue per method or step name, answered from the front. An entry that is not Once stays
    // there, so entries queued behind it are not reached until the script is cleared.
    std::map<std::string, std::deque<Scripted>> script;
    std::deque<Times> null_objects;
    std::deque<Times> locks_without_memory;

    std::vector<Call> calls;
    std::vector<RECT> fetches;
    std::vector<RECT> presents;
    int present_calls = 0;
    std::vector<std::pair<std::string, const void*>> live;
    int devices = 0;

    // The scripted answer to the next call of method, or DD_OK.
    HRESULT Next(const std::string& method)
    {
        const auto found = script.find(method);
        if (found == script.end() || found->second.empty()) {
            return DD_OK;
        }
        const Scripted next = found->second.front();
        if (next.times == Times::Once) {
            found->second.pop_front();
        }
        return next.result;
    }

    // Whether a scripted entry of list is due, used up when it was Once.
    static bool Due(std::deque<Times>& list)
    {
        if (list.empty()) {
            return false;
        }
        if (list.front() == Times::Once) {
            list.pop_front();
        }
        return true;
    }
};

namespace {

class VirtualDevice final : public DisplayDevice {
public:
    // The mode and generation are read through the member state_, which works because state_ is
    // declared, and so initialized, before them.
    explicit VirtualDevice(std::shared_ptr<VirtualDisplay::State> state)
        : state_(std::move(state)), mode_(state_->mode), generation_(state_->generation)
    {
        ++state_->devices;
    }
    ~VirtualDevice() override { --state_->devices; }

    const DisplayMode& Mode() const override { return mode_; }
    bool HasPalette() const override { return state_->palette; }

    HRESULT OpenPrimary() override
    {
        if (const HRESULT result = state_->Next("OpenPrimary"); result != DD_OK) {
            return result;
        }
        try {
            // Sized by the device's own mode and zeroed, so opening again wipes what was fetched.
            // Until this succeeds the memory is empty, and Check refuses every fetch and present.
            memory_.assign(ScreenBytes(mode_), 0);
        } catch (const std::bad_alloc&) {
            return DDERR_OUTOFMEMORY;
        }
        return DD_OK;
    }

    BYTE* Memory() override
    {
        // The flag is cleared as it is read, so only one request for memory is turned down.
        if (std::exchange(withhold_memory_, false)) {
            return nullptr;
        }
        return memory_.empty() ? nullptr : memory_.data();
    }

    HRESULT Fetch(const RECT& rect, RECT& written) override
    {
        // Recorded before any check, so failed fetches are listed too. On failure the caller is
        // left with the whole rectangle as written; on success it gets only the bounds of what
        // changed, empty when nothing did.
        state_->fetches.push_back(rect);
        written = rect;
        if (const HRESULT result = Check("Fetch", rect); result != DD_OK) {
            return result;
        }
        // As a real device does, it tells what it wrote: the bounds of the rows' changes.
        written = RECT{};
        const DWORD bytes = mode_.bytes_per_pixel();
        LONG y = rect.top;
        ForEachRow(mode_, rect, [&](std::size_t offset, std::size_t length) {
            BYTE* into = memory_.data() + offset;
            const BYTE* from = state_->screen.data() + offset;
            std::size_t first = 0;
            while (first < length && into[first] == from[first]) ++first;
            if (first < length) {
                // One past the last differing byte. The loop needs no lower bound because the byte
                // at first is known to differ.
                std::size_t last = length;
                while (into[last - 1] == from[last - 1]) --last;
                // Byte positions become whole pixels, the left edge rounded down and the right
                // edge up. At 2 bytes a pixel with rect.left 10, differing bytes 3 and 4 give
                // first 3 and last 5, so the row spans 11 to 13.
                const RECT row{rect.left + LONG(first / bytes), y, rect.left + LONG((last + bytes - 1) / bytes), y + 1};
                written = Union(written, row);
                std::memcpy(into, from, length);
            }
            ++y;
        });
        return DD_OK;
    }

    HRESULT Present(const std::vector<RECT>& parts) override
    {
        ++state_->present_calls;
        state_->presents.insert(state_->presents.end(), parts.begin(), parts.end());
        // The whole screen always passes the bounds test, so this call consults only the script,
        // the lost state and the memory, even when parts is empty.
        const RECT whole{0, 0, LONG(mode_.width), LONG(mode_.height)};
        if (const HRESULT result = Check("Present", whole); result != DD_OK) {
            return result;
        }
        // All parts are checked before the first is copied, so one bad rectangle leaves the screen
        // untouched.
        for (const RECT& rect : parts) {
            if (!WithinSurface(rect, mode_.width, mode_.height)) {
                return DDERR_INVALIDPARAMS;
            }
        }
        for (const RECT& rect : parts) {
            ForEachRow(mode_, rect, [&](std::size_t offset, std::size_t length) {
                std::memcpy(state_->screen.data() + offset, memory_.data() + offset, length);
            });
        }
        return DD_OK;
    }

    // The screen holds what the memory held of rect once fetched, and changes only at a
    // present or where a test draws on it.
    const BYTE* Reference(const RECT& /*rect*/) override
    {
        // Points at the start of the screen, not of the rectangle. A lost device gets null because
        // the screen may now have another size and layout than its mode describes.
        return state_->reference && !Lost() ? state_->screen.data() : nullptr;
    }

    bool Lost() override { return generation_ != state_->generation; }

    bool SeesCalls() const override { return true; }

    HRESULT Intercept(const Call& call) override
    {
        // Every call sets the flag anew, so one left over from an earlier Lock does not carry on.
        // The method is tested first, so that other calls do not use up an entry meant for a Lock.
        state_->calls.push_back(call);
        // Asked for during the call's run, so the lock's own request for memory gets none.
        withhold_memory_ = call.method == "Lock" && VirtualDisplay::State::Due(state_->locks_without_memory);
        return state_->Next(call.method);
    }

    void ObjectCreated(const std::string& object, const void* address) override
    {
        state_->live.emplace_back(object, address);
    }

    void ObjectDestroyed(const std::string& object, const void* address) override
    {
        // Name and address must both match, and one entry is removed per call; an unknown pair is
        // ignored.
        const auto found = std::find(state_->live.begin(), state_->live.end(), std::make_pair(object, address));
        if (found != state_->live.end()) {
            state_->live.erase(found);
        }
    }

private:
    // Whether a move of rect may go ahead: scripted result, lost screen, no memory, a
    // rectangle off the screen (never copied, whoever asks).
    HRESULT Check(const char* step, const RECT& rect)
    {
        // The script comes first, so a Once entry is used up even if the device is lost. The lost
        // test must precede any copy, since the offsets fit the screen only while both share a
        // mode.
        if (const HRESULT result = state_->Next(step); result != DD_OK) {
            return result;
        }
        if (Lost()) {
            return DDERR_SURFACELOST;
        }
        if (memory_.empty()) {
            return DDERR_GENERIC;
        }
        return WithinSurface(rect, mode_.width, mode_.height) ? DD_OK : DDERR_INVALIDPARAMS;
    }

    std::shared_ptr<VirtualDisplay::State> state_;
    const DisplayMode mode_;
    const unsigned generation_;
    std::vector<BYTE> memory_;
    bool withhold_memory_ = false;  // the running Lock finds no memory
};

}  // namespace

VirtualDisplay::VirtualDisplay(DWORD width, DWORD height, PixelFormat format, LONG pitch)
    : state_(std::make_shared<State>())
{
    state_->mode = MakeMode(width, height, format, pitch);
    state_->screen.assign(ScreenBytes(state_->mode), 0);
    state_->palette = (format.flags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) != 0;
}

VirtualDisplay::~VirtualDisplay() = default;

HRESULT VirtualDisplay::Open(std::unique_ptr<DisplayDevice>& device)
{
    // Cleared first, so a scripted null object yields success with no device, which callers must
    // test for apart from the result.
    device.reset();
    if (State::Due(state_->null_objects)) {
        return DD_OK;
    }
    device = std::make_unique<VirtualDevice>(state_);
    return DD_OK;
}

HRESULT VirtualDisplay::Intercept(const Call& call)
{
    state_->calls.push_back(call);
    return state_->Next(call.method);
}

const DisplayMode& VirtualDisplay::Mode() const { return state_->mode; }
LONG VirtualDisplay::Pitch() const { return state_->mode.pitch; }
// Covers the padding at the row ends as well. A mode change refills the buffer, so a span taken
// earlier must not be used afterwards.
std::span<BYTE> VirtualDisplay::Screen() { return state_->screen; }
std::span<const BYTE> VirtualDisplay::Screen() const { return state_->screen; }

DWORD VirtualDisplay::Pixel(DWORD x, DWORD y) const
{
    const DisplayMode& mode = state_->mode;
    if (x >= mode.width || y >= mode.height) {
        throw std::out_of_range("VirtualDisplay::Pixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is off the screen");
    }
    const BYTE* pixel = state_->screen.data() + Offset(mode, x, y);
    DWORD value = 0;
    for (DWORD i = 0; i < mode.bytes_per_pixel(); ++i) {
        // The lowest byte comes first: at 16 bits, bytes 34 12 in hex read as 0x1234.
        value |= DWORD{pixel[i]} << (8 * i);
    }
    return value;
}

void VirtualDisplay::SetPixel(DWORD x, DWORD y, DWORD value)
{
    const DisplayMode& mode = state_->mode;
    if (x >= mode.width || y >= mode.height) {
        throw std::out_of_range("VirtualDisplay::SetPixel: (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") is off the screen");
    }
    BYTE* pixel = state_->screen.data() + Offset(mode, x, y);
    for (DWORD i = 0; i < mode.bytes_per_pixel(); ++i) {
        // Bits beyond the pixel's size are dropped: 0x12345 at 16 bits stores 45 23.
        pixel[i] = static_cast<BYTE>(value >> (8 * i));
    }
}

void VirtualDisplay::Fill(DWORD value)
{
    // Goes pixel by pixel, so padding bytes between rows keep their values.
    for (DWORD y = 0; y < state_->mode.height; ++y) {
        for (DWORD x = 0; x < state_->mode.width; ++x) {
            SetPixel(x, y, value);
        }
    }
}

void VirtualDisplay::SetPalette(bool attached) { state_->palette = attached; }
void VirtualDisplay::OfferReference(bool offered) { state_->reference = offered; }

void VirtualDisplay::ChangeMode(DWORD width, DWORD height, PixelFormat format, LONG pitch)
{
    // Built before anything is touched, so a rejected mode throws with the old screen still in
    // place and open devices not lost.
    DisplayMode mode = MakeMode(width, height, format, pitch);
    state_->screen.assign(ScreenBytes(mode), 0);
    state_->mode = mode;
    ++state_->generation;
}

void VirtualDisplay::Script(const std::string& method, HRESULT result, Times times)
{
    // Entries match by method name alone, whichever object is called. The device's own steps
    // OpenPrimary, Fetch and Present look in the same map.
    state_->script[method].push_back(Scripted{result, times});
}

void VirtualDisplay::ScriptNullObject(Times times) { state_->null_objects.push_back(times); }

void VirtualDisplay::ScriptLockWithoutMemory(Times times) { state_->locks_without_memory.push_back(times); }

void VirtualDisplay::ClearScript()
{
    state_->script.clear();
    state_->null_objects.clear();
    state_->locks_without_memory.clear();
}

const std::vector<Call>& VirtualDisplay::Calls() const { return state_->calls; }

std::vector<std::string> VirtualDisplay::CallNames() const
{
    std::vector<std::string> names;
    names.reserve(state_->calls.size());
    for (const Call& call : state_->calls) {
        names.push_back(call.object.empty() ? call.method : call.object + "." + call.method);
    }
    return names;
}

std::vector<Call> VirtualDisplay::CallsTo(const std::string& method) const
{
    std::vector<Call> found;
    std::copy_if(state_->calls.begin(), state_->calls.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.method == method; });
    return found;
}

void VirtualDisplay::ClearCalls()
{
    // Only the logs are emptied; live objects and open devices are current state and stay counted.
    state_->calls.clear();
    state_->fetches.clear();
    state_->presents.clear();
    state_->present_calls = 0;
}

const std::vector<RECT>& VirtualDisplay::Fetches() const { return state_->fetches; }
const std::vector<RECT>& VirtualDisplay::Presents() const { return state_->presents; }
int VirtualDisplay::PresentCalls() const { return state_->present_calls; }

int VirtualDisplay::LiveObjects() const { return static_cast<int>(state_->live.size()); }

int VirtualDisplay::LiveObjects(const std::string& object) const
{
    return static_cast<int>(std::count_if(state_->live.begin(), state_->live.end(),
                                          [&](const auto& live) { return live.first == object; }));
}

int VirtualDisplay::OpenDevices() const { return state_->devices; }

}  // namespace ddraw
