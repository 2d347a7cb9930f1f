#pragma once
/// \file
/// The class library's exceptions: a message in English and, for failures of the
/// system beneath the program, the display library's result code and the cause.
#include "scanpane/export.h"
#include <stdexcept>
#include <string>
#include <utility>

#include "scanpane/kernel/types.h"

/// The class library: components, controls, forms and the application.
namespace vcl {

/// The base of the class library's exceptions: a message in English.
class SCANPANE_API Exception : public std::runtime_error {
public:
    /// An exception whose message is `message`.
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    /// The message, as what() gives it.
    std::string Message() const { return what(); }
};

/// Raised for failures of the system beneath the program (display, drivers). Besides
/// its fixed message it carries the display library's result code, so that a program
/// can branch on what failed (ddraw::DDERR_SURFACEBUSY: try the next frame;
/// ddraw::DDERR_INVALIDPARAMS: the rectangle is off the screen) without reading the
/// text, and, where the system said why, the cause in English.
class SCANPANE_API EExternalException : public Exception {
public:
    /// `result_code` is 0 where the display library reported none; `cause` is "" where
    /// the system said nothing beyond the message.
    explicit EExternalException(const std::string& message, kernel::HRESULT result_code = 0, std::string cause = {})
        : Exception(message), result_code_(result_code), cause_(std::move(cause))
    {}
    /// The display library's result code of the failing call (a ddraw::DDERR_ value),
    /// or 0 where there was none (a lock that came without memory, a form window that
    /// could not be made, a bad SCANPANE_DISPLAY). A display setting the library refuses
    /// (SCANPANE_PRESENT, SCANPANE_WAYLAND_FORMAT) is ddraw::DDERR_INVALIDPARAMS, with
    /// the reason in Cause.
    kernel::HRESULT ResultCode() const { return result_code_; }
    /// Why the system failed, in English (a setting it cannot use, a format the
    /// display does not offer), or "".
    const std::string& Cause() const { return cause_; }

private:
    kernel::HRESULT result_code_;
    std::string cause_;
};

/// Raised by a window system whose display has gone (its server died or dropped the
/// program), or whose main form's window another program destroyed: nothing more can
/// be shown, and the program ends with this report.
class SCANPANE_API EDisplayLost : public EExternalException {
public:
    using EExternalException::EExternalException;
};

/// Raised when a stored layout cannot be read; the message names the line and object.
class SCANPANE_API EReadError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace vcl
