#pragma once
// The demo's main form: a TScanpane fills its client area, and while the program is
// idle each call of Idle draws one frame of 32 dots on a pulsating ellipse straight
// into screen memory.
#include <array>

#include "scanpane/Scanpane.h"
#include "scanpane/vcl/form.h"

// One dot of a frame: its position in the control and its byte offset from the
// control's top-left pixel.
struct TDot {
    Integer X = 0;
    Integer Y = 0;
    Integer Offset = 0;
};

constexpr int kDotCount = 32;
constexpr Integer kPhaseCount = 1024;
constexpr DWORD kFrameMilliseconds = 20;

// The 32 dots of the frame at phase for a control of width x height pixels.
std::array<TDot, kDotCount> ComputeDots(Integer phase, Integer width, Integer height, Integer pitch, Integer pixelLen);

class TForm1 : public vcl::TForm {
public:
    explicit TForm1(vcl::TComponent* owner);
    ~TForm1() override;

    static const vcl::TClassInfo& StaticClassInfo();
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    TScanpane* Scanpane1 = nullptr;
    Integer Phase = 0;

    void FormCreate(vcl::TObject* Sender);
    void Idle(vcl::TObject* Sender, bool& Done);
};

extern TForm1* Form1;
