// The window way under a compositing manager, with a form window of the class library's
// own (no background, as every form has): whatever happens to the window between two
// locks that may lose what it held (hidden and shown again, as when it is iconified and
// restored, or resized and back) makes the next lock read all of the window again, so the
// memory holds what the window holds, byte for byte.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "x11/display_driver.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "support/direct_draw_session.h"
#include "support/transfer_names.h"
#include "support/x_window_probe.h"
#include "support/xvfb_server.h"
#include "x11/window_system.h"

using namespace kernel;
using namespace vcl;

namespace {

using testsupport::PollUntil;
using testsupport::ReadLocked;
using testsupport::WriteLocked;
using testsupport::XWindowProbe;

constexpr int kWidth = 160;
constexpr int kHeight = 120;

struct Change {
    const char* name;
    std::function<void(XWindowProbe&, Window)> act;  // another client's requests, synced
};

void HideAndShow(XWindowProbe& probe, Window window)
{
    XUnmapWindow(probe.display(), window);
    probe.Sync();
    PollUntil([&] { return !probe.Viewable(window); });
    XMapWindow(probe.display(), window);
    probe.Sync();
}

void ResizeAndBack(XWindowProbe& probe, Window window, int width, int height)
{
    XResizeWindow(probe.display(), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    probe.Sync();
    XResizeWindow(probe.display(), window, kWidth, kHeight);
    probe.Sync();
}

const Change kChanges[] = {
    {"HiddenAndShownAgain", HideAndShow},
    {"GrownAndBack",
     [](XWindowProbe& probe, Window window) { ResizeAndBack(probe, window, kWidth + 40, kHeight + 30); }},
    {"ShrunkAndBack",
     [](XWindowProbe& probe, Window window) { ResizeAndBack(probe, window, kWidth / 2, kHeight / 2); }},
};

using Param = std::tuple<ddraw::X11Transfer, Change>;

class ProgramWindowChanges : public testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(testsupport::UseXvfbDisplay().empty());
        auto system = vcl::OpenX11WindowSystem();
        ASSERT_NE(system, nullptr);
        app = std::make_unique<TApplication>(std::move(system));
        scope = std::make_unique<vcl::ApplicationScope>(app.get());
        app->CreateForm(form);
        ASSERT_NE(form, nullptr);
        form->SetBounds(100, 100, kWidth + vcl::kFrameWidth, kHeight + vcl::kFrameHeight);
        form->Show();
        ASSERT_TRUE(Settled());
    }
    void TearDown() override
    {
        scope.reset();
        app.reset();
    }

    // The loop has taken every event: the form is viewable at its size again.
    bool Settled()
    {
        XWindowProbe probe;
        const Window window = static_cast<Window>(form->Handle());
        return PollUntil([&] {
            probe.Sync();
            app->ProcessMessages();
            const auto geometry = probe.GetGeometry(window);
            return form->WindowViewable() && geometry && geometry->map_state == IsViewable &&
                   form->ClientWidth() == kWidth && form->ClientHeight() == kHeight && XPending(probe.display()) == 0;
        });
    }

    std::unique_ptr<TApplication> app;
    std::unique_ptr<vcl::ApplicationScope> scope;
    TForm* form = nullptr;
};

TEST_P(ProgramWindowChanges, TheNextLockReadsWhatTheWindowHoldsNow)
{
    const auto& [transfer, change] = GetParam();
    auto driver = ddraw::MakeX11Driver(transfer, ddraw::X11Present::Window);
    testsupport::DirectDrawSession session(driver.get());
    ASSERT_EQ(session.surface_result, DD_OK);
    const POINT origin = form->ClientOrigin();
    const RECT r{origin.x, origin.y, origin.x + kWidth, origin.y + kHeight};

    // Two frames of this program's: after them the damage tracking knows the window holds
    // the memory, and a lock reads nothing.
    DDSURFACEDESC desc;
    for (std::uint32_t frame = 1; frame <= 2; ++frame) {
        ASSERT_EQ(session.Lock(&r, desc), DD_OK);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                WriteLocked(desc, x, y, (0x40404 * frame + 0x10101 * ((x + y) & 7)) & 0xFFFFFF);
        ASSERT_EQ(session.Unlock(desc), DD_OK);
    }

    XWindowProbe probe;
    const Window window = static_cast<Window>(form->Handle());
    change.act(probe, window);
    ASSERT_TRUE(Settled());
    ASSERT_EQ(form->ClientOrigin(), origin);

    const std::vector<unsigned long> held = probe.ReadPixels(window, kWidth, kHeight);
    ASSERT_EQ(held.size(), std::size_t{kWidth} * kHeight);
    ASSERT_EQ(session.Lock(&r, desc), DD_OK);
    int differ = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differ +=
                (ReadLocked(desc, x, y) & 0xFFFFFF) != (held[std::size_t(y) * kWidth + std::size_t(x)] & 0xFFFFFF);
    ASSERT_EQ(session.Unlock(desc), DD_OK);
    EXPECT_EQ(differ, 0) << "of " << kWidth * kHeight << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Ways, ProgramWindowChanges,
                         testing::Combine(testing::Values(ddraw::X11Transfer::SharedPixmap,
                                                          ddraw::X11Transfer::SharedImage, ddraw::X11Transfer::Plain),
                                          testing::ValuesIn(kChanges)),
                         [](const testing::TestParamInfo<Param>& info) {
                             return std::string(ddraw::WayName(std::get<0>(info.param))) + std::get<1>(info.param).name;
                         });

}  // namespace
