#pragma once
// The class library's exceptions: a message in English, nothing else.
#include "scanpane/export.h"
#include <stdexcept>
#include <string>
#include <utility>

#include "scanpane/kernel/types.h"

namespace vcl {

class SCANPANE_API Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Raised for failures of the system beneath the program (display, drivers). Besides
// its fixed message it carries the display library's result code (0 where there is
// none) and, where the system said why, the cause in English ("" where it did not).
class SCANPANE_API EExternalException : public Exception {
public:
    explicit EExternalException(const std::string& message, kernel::HRESULT result_code = 0,
                                std::string cause = {})
        : Exception(message), result_code_(result_code), cause_(std::move(cause))
    {
    }
    kernel::HRESULT ResultCode() const { return result_code_; }
    const std::string& Cause() const { return cause_; }

private:
    kernel::HRESULT result_code_;
    std::string cause_;
};

// Raised by a window system whose display has gone (its server died or dropped the
// program), or whose main form's window another program destroyed: nothing more can be
// shown, and the program ends with this report.
class SCANPANE_API EDisplayLost : public EExternalException {
public:
    using EExternalException::EExternalException;
};

// Raised when a stored layout cannot be read; the message names the line and object.
class SCANPANE_API EReadError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace vcl
