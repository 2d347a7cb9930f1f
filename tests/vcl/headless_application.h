/*
 * Bundles a headless window system, the application that owns it and the scope that publishes the
 * application.
 */
#pragma once
// A headless application, made the global Application for a test's lifetime.
#include <memory>

#include "scanpane/vcl/application.h"
#include "virtual/window_system.h"

using namespace kernel;
using namespace vcl;

namespace vcltest {

class HeadlessApplication {
public:
    HeadlessApplication() : HeadlessApplication(vcl::MakeHeadlessWindowSystem()) {}

    vcl::HeadlessWindowSystem& Screen() { return *screen_; }
    TApplication& App() { return app_; }

private:
    explicit HeadlessApplication(std::unique_ptr<vcl::HeadlessWindowSystem> screen)
        : screen_(screen.get()), app_(std::move(screen)), scope_(&app_)
    {}

    // Declared first because it must be copied from the unique_ptr before app_ takes that over;
    // this pointer does not own.
    vcl::HeadlessWindowSystem* screen_;
    TApplication app_;
    vcl::ApplicationScope scope_;
};

}  // namespace vcltest
