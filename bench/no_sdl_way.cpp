// Built in place of sdl_way.cpp when SDL2 is not installed.
#include "way.h"

namespace bench {

bool SdlAvailable() { return false; }

std::unique_ptr<Way> MakeSdlWay(bool, const Area&, std::string& error, bool)
{
    error = "built without SDL2";
    return nullptr;
}

}  // namespace bench
