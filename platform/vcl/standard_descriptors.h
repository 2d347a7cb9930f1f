#pragma once
// Descriptors 0, 1 and 2 kept open, so that nothing the program opens later (the X
// socket, a pipe) is taken for standard input, output or error.

namespace vcl {

// Opens /dev/null on each of the three that is closed: read-only for input,
// write-only for output and error. Does nothing for one that is open.
void OpenStandardDescriptors();

}  // namespace vcl
