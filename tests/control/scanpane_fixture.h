#pragma once
// A TScanpane on a form of a headless application, over a virtual display.
#include <memory>

#include "scanpane/Scanpane.h"
#include "virtual/display.h"
#include "scanpane/vcl/application.h"
#include "scanpane/vcl/form.h"
#include "virtual/window_system.h"

using namespace kernel;
using namespace ddraw;
using namespace vcl;

struct ScanpaneFixture {
    explicit ScanpaneFixture(ddraw::PixelFormat format = ddraw::kRgb16, DWORD width = 1280, DWORD height = 1024)
        : display(width, height, format)
    {
        auto system = std::make_unique<vcl::HeadlessWindowSystem>();
        window_system = system.get();
        app = std::make_unique<TApplication>(std::move(system));
        scope = std::make_unique<vcl::ApplicationScope>(app.get());
        form = new TForm(app.get());
        // A headless window has no frame: the client area starts where the form is.
        form->SetBounds(100, 50, 366 + vcl::kFrameWidth, 270 + vcl::kFrameHeight);
    }

    // The control at client (0, 0) of the form, 366 x 270.
    TScanpane* Create()
    {
        auto* pane = new TScanpane(form);
        pane->SetParent(form);
        pane->SetBounds(0, 0, 366, 270);
        return pane;
    }

    ddraw::VirtualDisplay display;
    ddraw::ActiveDriverScope driver{display};
    vcl::HeadlessWindowSystem* window_system = nullptr;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<vcl::ApplicationScope> scope;
    TForm* form = nullptr;  // owned by app
};
