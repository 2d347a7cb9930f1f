#pragma once
// A test with an application on the Wayland window system and its main form, on the
// fixture's compositor: real toplevels, their configures and frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "support/wayland_desktop.h"

namespace testsupport {

class WaylandFormFixture : public testing::Test {
protected:
    // Opens the window system and makes the main form with that place, size and
    // caption, not yet shown; a failure fails the test (check with ASSERT_NO_FATAL_FAILURE).
    void OpenForm(int left, int top, int width, int height, const std::string& caption);
    // OpenForm, then shows the form and runs the loop until the compositor has configured
    // and mapped it.
    void ShowForm(int left, int top, int width, int height, const std::string& caption);
    void TearDown() override;

    WaylandDesktop desktop_;
    std::unique_ptr<vcl::TApplication> app_;
    std::unique_ptr<vcl::ApplicationScope> scope_;
    vcl::TForm* form_ = nullptr;
};

}  // namespace testsupport
