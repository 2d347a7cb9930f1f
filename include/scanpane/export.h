#pragma once
/// \file
/// What the package's library exports: the classes and functions of its public headers,
/// marked SCANPANE_API. Everything else in it is hidden, so that only this interface is
/// the library's ABI.
#if defined(__GNUC__) || defined(__clang__)
/// Marks a class or function of the library's interface as exported.
#define SCANPANE_API __attribute__((visibility("default")))
#else
#define SCANPANE_API
#endif
