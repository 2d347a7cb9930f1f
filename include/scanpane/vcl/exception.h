#pragma once
// The class library's exceptions: a message in English, nothing else.
#include "scanpane/export.h"
#include <stdexcept>
#include <string>

namespace vcl {

class SCANPANE_API Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Raised for failures of the system beneath the program (display, drivers).
class SCANPANE_API EExternalException : public Exception {
public:
    using Exception::Exception;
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
