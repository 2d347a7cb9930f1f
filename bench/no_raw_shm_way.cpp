// Built in place of raw_shm_way.cpp when the Wayland side is not.
#include "way.h"

namespace bench {

std::unique_ptr<Way> MakeRawShmWay(int, int, bool, std::string& error)
{
    error = "built without the Wayland side";
    return nullptr;
}

}  // namespace bench
