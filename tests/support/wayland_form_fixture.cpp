/*
 * Puts an application and its main form on the test's compositor, pumps the application's messages
 * by hand until the form is viewable, and takes it all down after the test.
 */
#include "support/wayland_form_fixture.h"

#include <signal.h>

#include <chrono>

#include "support/x_window_probe.h"

#include "wayland/window_system.h"

namespace testsupport {

void WaylandFormFixture::OpenForm(int left, int top, int width, int height, const std::string& caption)
{
    desktop_ = UseWaylandDesktop();
    ASSERT_FALSE(desktop_.socket.empty());
    // The window system's quit signals ask the form to close; a test's own end is plain.
    signal(SIGTERM, SIG_DFL);
    auto system = vcl::OpenWaylandWindowSystem();
    ASSERT_NE(system, nullptr);
    app_ = std::make_unique<vcl::TApplication>(std::move(system));
    scope_ = std::make_unique<vcl::ApplicationScope>(app_.get());
    app_->CreateForm(form_);
    ASSERT_NE(form_, nullptr);
    form_->SetBounds(left, top, width, height);
    form_->SetCaption(caption);
}

void WaylandFormFixture::ShowForm(int left, int top, int width, int height, const std::string& caption)
{
    // An ASSERT leaves just the function it stands in, so without this check a failed OpenForm
    // would go on to Show() with form_ possibly null.
    ASSERT_NO_FATAL_FAILURE(OpenForm(left, top, width, height, caption));
    form_->Show();
    ASSERT_TRUE(PollUntil(
        [&] {
            app_->ProcessMessages();
            return form_->WindowViewable();
        },
        std::chrono::seconds(30)))
        << "the compositor never configured the form";
}

void WaylandFormFixture::TearDown()
{
    // The scope was built on app_'s raw pointer, so it goes first.
    scope_.reset();
    app_.reset();
}

}  // namespace testsupport
