#include "ScanpaneDemoU1.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "scanpane/kernel/time.h"
#include "scanpane/vcl/application.h"

using namespace kernel;
using namespace vcl;

TForm1* Form1 = nullptr;

namespace {

// Round to nearest, halves to the even neighbour (the default rounding mode).
Integer RoundEven(double value) { return static_cast<Integer>(std::nearbyint(value)); }

// 32-bit offset arithmetic that wraps instead of overflowing.
Integer WrapOffset(Integer y, Integer pitch, Integer x, Integer pixelLen)
{
    const std::int64_t offset = std::int64_t{y} * pitch + std::int64_t{x} * pixelLen;
    return static_cast<Integer>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(offset)));
}

// The dot's four bytes, least significant first: 0x0000FFFF.
constexpr BYTE kDotBytes[4] = {0xFF, 0xFF, 0x00, 0x00};

}  // namespace

std::array<TDot, kDotCount> ComputeDots(Integer phase, Integer width, Integer height, Integer pitch, Integer pixelLen)
{
    constexpr double pi = std::numbers::pi;
    const double t = phase;
    const double ax = std::cos(t * pi / 128) * 0.9;
    const double ay = std::cos(t * pi / 64) * 0.9;
    const Integer halfWidth = width / 2;
    const Integer halfHeight = height / 2;
    std::array<TDot, kDotCount> dots{};
    for (int k = 0; k < kDotCount; ++k) {
        const double u = (32.0 * k + t) * pi / 512;
        TDot& dot = dots[static_cast<std::size_t>(k)];
        dot.X = RoundEven((std::cos(u) * ax + 1) * halfWidth);
        dot.Y = RoundEven((1 - std::sin(u) * ay) * halfHeight);
        dot.Offset = WrapOffset(dot.Y, pitch, dot.X, pixelLen);
    }
    return dots;
}

TForm1::TForm1(TComponent* owner) : TForm(owner) {}

TForm1::~TForm1()
{
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate(TObject* /*Sender*/)
{
    Phase = 0;
    Application->OnIdle = TIdleEvent::Of<&TForm1::Idle>(this);
}

void TForm1::Idle(TObject* /*Sender*/, bool& Done)
{
    const DWORD start = GetTickCount();

    const Integer width = Scanpane1->Width();
    const Integer height = Scanpane1->Height();
    // No client area: nothing to draw, and Done stays set so the loop waits for a
    // message (a resize) instead of spinning.
    if (width <= 0 || height <= 0) return;

    const Integer pixelLen = Scanpane1->PixelLen();
    const Integer pitch = Scanpane1->DPitch();
    const auto dots = ComputeDots(Phase, width, height, pitch, pixelLen);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(pixelLen);
    const Integer rows = height;

    BYTE* address = Scanpane1->Lock();
    // An unattached control gives no memory to draw into; wait like an empty frame.
    if (address == nullptr) return;

    BYTE* row = address;
    for (Integer y = 0; y < rows; ++y, row += pitch) std::memset(row, 0, rowBytes);

    // Higher-numbered dots first, so that where dots overlap the lower-numbered wins.
    // Each store is clipped to the control: no byte below its last row or past the
    // right end of its row.
    for (int k = kDotCount - 1; k >= 0; --k) {
        const TDot& dot = dots[static_cast<std::size_t>(k)];
        if (dot.Y < 0 || dot.Y >= rows || dot.X < 0) continue;
        const std::size_t start_byte = static_cast<std::size_t>(dot.X) * static_cast<std::size_t>(pixelLen);
        if (start_byte >= rowBytes) continue;
        const std::size_t count = std::min<std::size_t>(sizeof kDotBytes, rowBytes - start_byte);
        std::memcpy(address + dot.Offset, kDotBytes, count);
    }

    Scanpane1->Unlock(address);
    Phase = (Phase + 1) % kPhaseCount;

    const DWORD elapsed = GetTickCount() - start;
    if (elapsed < kFrameMilliseconds) Sleep(kFrameMilliseconds - elapsed);
    Done = false;
}

const vcl::TClassInfo& TForm1::StaticClassInfo()
{
    static const vcl::TClassInfo info = vcl::ClassBuilder<TForm1>("TForm1", &TForm::StaticClassInfo())
                                            .Field("Scanpane1", &TForm1::Scanpane1)
                                            .NotifyMethod<&TForm1::FormCreate>("FormCreate")
                                            .IdleMethod<&TForm1::Idle>("Idle")
                                            .Build();
    return info;
}
