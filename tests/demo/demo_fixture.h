#pragma once
// The demo's form made by a headless application over a virtual display, with a clock
// the test drives.
#include <deque>
#include <memory>
#include <vector>

#include "ScanpaneDemoU1.h"
#include "virtual/display.h"
#include "scanpane/kernel/time.h"
#include "scanpane/vcl/application.h"
#include "virtual/window_system.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

// Answers GetTickCount from a list of readings (then keeps the last), records sleeps.
class ScriptedClock final : public kernel::Clock {
public:
    std::deque<DWORD> readings;
    DWORD last = 1000;
    std::vector<DWORD> sleeps;

    DWORD ticks() override
    {
        if (!readings.empty()) {
            last = readings.front();
            readings.pop_front();
        }
        return last;
    }
    void sleep(DWORD ms) override { sleeps.push_back(ms); }
};

struct DemoFixture {
    explicit DemoFixture(ddraw::PixelFormat format = ddraw::kRgb16, DWORD width = 1024, DWORD height = 768)
        : display(width, height, format)
    {
        auto system = std::make_unique<vcl::HeadlessWindowSystem>();
        window_system = system.get();
        app = std::make_unique<TApplication>(std::move(system));
        scope = std::make_unique<vcl::ApplicationScope>(app.get());
        Application->CreateForm(Form1);
        form = Form1;
    }

    ~DemoFixture()
    {
        scope.reset();
        app.reset();
    }

    // One call of the idle handler; returns Done.
    bool Frame()
    {
        bool done = true;
        form->Idle(app.get(), done);
        return done;
    }

    ddraw::VirtualDisplay display;
    ddraw::ActiveDriverScope driver{display};
    ScriptedClock clock;
    kernel::ClockScope clock_scope{clock};
    vcl::HeadlessWindowSystem* window_system = nullptr;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<vcl::ApplicationScope> scope;
    TForm1* form = nullptr;
};
