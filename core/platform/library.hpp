#pragma once

#include "base/error.hpp"

#include <string>

namespace corvane::platform {

// The file name under which the system's libcurl is loaded.
extern const char* const kCurlLibrary;
// The file name under which the system's libvips is loaded.
extern const char* const kVipsLibrary;

// Opens a shared library of the system for the rest of the process's life
// (it is never closed) and returns its handle, or why it could not be opened.
Result<void*> open_library(const std::string& name);

// The address of `symbol` in a library `open_library` returned, or null.
void* library_symbol(void* library, const char* symbol);

}  // namespace corvane::platform
