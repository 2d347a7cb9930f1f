#pragma once
// A 24-bit value for every pixel and seed that neighbours do not share, so that a pixel
// shown from the wrong place, frame or buffer is told apart.
#include <cstdint>

namespace testsupport {

inline std::uint32_t Noise(long x, long y, std::uint32_t seed)
{
    std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u ^ seed * 2246822519u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return (v ^ (v >> 15)) & 0xFFFFFFu;
}

}  // namespace testsupport
