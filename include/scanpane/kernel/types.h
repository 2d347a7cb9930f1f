#pragma once
/// \file
/// The platform's basic value types: fixed widths, as the display library and the
/// class library define them, so record layouts and arithmetic match on every build.
#include <cstdint>

/// The kernel's basic types and timing calls.
namespace kernel {

using Integer = std::int32_t;  ///< A signed 32-bit integer.
using Boolean = bool;          ///< A truth value, one byte.
static_assert(sizeof(Boolean) == 1);

using BYTE = std::uint8_t;     ///< An unsigned 8-bit integer; screen memory is BYTEs.
using WORD = std::uint16_t;    ///< An unsigned 16-bit integer.
using DWORD = std::uint32_t;   ///< An unsigned 32-bit integer.
using LONG = std::int32_t;     ///< A signed 32-bit integer, as records hold it.
using ULONG = std::uint32_t;   ///< An unsigned 32-bit integer, as counts are returned.
using HRESULT = std::int32_t;  ///< A result code: 0 is success, failures are negative.

/// A window's handle: an opaque non-zero number; 0 means "no window".
using HWND = std::uintptr_t;
using HANDLE = void*;  ///< An opaque handle of the system (an event).

/// A rectangle: left and top inside it, right and bottom just outside.
struct RECT {
    LONG left = 0;    ///< The first column.
    LONG top = 0;     ///< The first row.
    LONG right = 0;   ///< The column after the last.
    LONG bottom = 0;  ///< The row after the last.
    /// Equal when all four edges are.
    bool operator==(const RECT&) const = default;
};

/// A point: a column and a row.
struct POINT {
    LONG x = 0;  ///< The column.
    LONG y = 0;  ///< The row.
    /// Equal when both coordinates are.
    bool operator==(const POINT&) const = default;
};

}  // namespace kernel
