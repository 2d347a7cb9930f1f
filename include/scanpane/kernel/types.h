#pragma once
// The platform's basic value types: fixed widths, as the display library and the
// class library define them, so record layouts and arithmetic match on every build.
#include <cstdint>

namespace kernel {

using Integer = std::int32_t;   // signed 32-bit
using Boolean = bool;           // one byte
static_assert(sizeof(Boolean) == 1);

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using HRESULT = std::int32_t;

// Window handles are opaque non-zero numbers; 0 means "no window".
using HWND = std::uintptr_t;
using HANDLE = void*;

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    bool operator==(const RECT&) const = default;
};

struct POINT {
    LONG x = 0;
    LONG y = 0;
    bool operator==(const POINT&) const = default;
};

}  // namespace kernel
