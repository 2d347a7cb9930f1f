// ScanpaneDemo: one form filled by a TScanpane, animated while the program is idle.
#include "ScanpaneDemoU1.h"
#include "scanpane/vcl/application.h"

using namespace vcl;

int main()
{
    return vcl::RunProgram([] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}
