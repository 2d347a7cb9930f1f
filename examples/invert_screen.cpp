// invert_screen: a form filled by a TScanpane. Once the form is up, it locks the
// control's rectangle, reads what the screen shows there and writes it back with every
// colour inverted, then waits until it is closed. It uses the installed package only.
#include <scanpane/Scanpane.h>
#include <scanpane/vcl/application.h>
#include <scanpane/vcl/form.h>

#include <cstdint>
#include <cstring>

namespace {

// The form's client area on the screen, where no window manager moves it.
constexpr Integer kLeft = 64;
constexpr Integer kTop = 48;
constexpr Integer kWidth = 200;
constexpr Integer kHeight = 150;

// A pixel of `len` bytes as the screen stores it (host byte order), and back.
std::uint32_t ReadPixel(const BYTE* at, Integer len)
{
    if (len == 2) {
        std::uint16_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    if (len == 4) {
        std::uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    std::uint32_t value = 0;  // 3 bytes: least significant first
    for (Integer i = len - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

void WritePixel(BYTE* at, Integer len, std::uint32_t value)
{
    if (len == 2) {
        const auto narrow = static_cast<std::uint16_t>(value);
        std::memcpy(at, &narrow, sizeof narrow);
    } else if (len == 4) {
        std::memcpy(at, &value, sizeof value);
    } else {
        for (Integer i = 0; i < len; ++i, value >>= 8) at[i] = static_cast<BYTE>(value & 0xFF);
    }
}

class TInvertForm : public vcl::TForm {
public:
    explicit TInvertForm(vcl::TComponent* owner) : TForm(owner)
    {
        SetCaption("invert_screen");
        SetBounds(kLeft, kTop, kWidth + vcl::kFrameWidth, kHeight + vcl::kFrameHeight);
        Pane = new TScanpane(this);  // owned by the form, which destroys it
        Pane->SetParent(this);
        Pane->SetAlign(vcl::alClient);
        vcl::Application->OnIdle = vcl::TIdleEvent::Of<&TInvertForm::Idle>(this);
    }

private:
    // Called whenever the message queue is empty; leaving Done set makes the loop wait
    // for the next message, so after its one job the program sleeps until closed.
    void Idle(vcl::TObject* /*Sender*/, bool& /*Done*/)
    {
        if (Inverted) return;
        Inverted = true;
        BYTE* address = Pane->Lock();  // raises when the screen refuses
        if (address == nullptr) throw vcl::Exception("The control is not attached to a display");
        const Integer len = Pane->PixelLen();
        const Integer pitch = Pane->DPitch();
        // RGB: the complement of each channel is the pixel's channel bits flipped, the
        // other bits (padding) kept. Palette: the system palette keeps each colour's
        // complement at the mirrored index (black 0 and white 255, ...).
        const auto channels = static_cast<std::uint32_t>(Pane->RMask() | Pane->GMask() | Pane->BMask());
        const auto last_index = static_cast<std::uint32_t>(Pane->ColorCnt() - 1);
        for (Integer y = 0; y < Pane->Height(); ++y) {
            BYTE* row = address + static_cast<std::ptrdiff_t>(y) * pitch;
            for (Integer x = 0; x < Pane->Width(); ++x) {
                BYTE* pixel = row + static_cast<std::ptrdiff_t>(x) * len;
                const std::uint32_t value = ReadPixel(pixel, len);
                WritePixel(pixel, len, Pane->PaletteIndexed() ? last_index - value : value ^ channels);
            }
        }
        Pane->Unlock(address);  // the inverted copy reaches the screen here
    }

    TScanpane* Pane = nullptr;
    bool Inverted = false;
};

}  // namespace

int main()
{
    return vcl::RunProgram([] {
        TInvertForm* form = nullptr;
        vcl::Application->Initialize();
        vcl::Application->CreateForm(form);
        vcl::Application->Run();
    });
}
