#include "platform/library.hpp"

#include <dlfcn.h>

namespace corvane::platform {

// The soname of Debian's libcurl4 (the OpenSSL build), which the package
// depends on.
const char* const kCurlLibrary = "libcurl.so.4";
const char* const kVipsLibrary = "libvips.so.42";

Result<void*> open_library(const std::string& name) {
    // RTLD_NOW: a missing symbol is reported here, not as a crash later.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return CoreError::unknown(name + " could not be loaded: " + (why ? why : "unknown reason"));
    }
    return handle;
}

void* library_symbol(void* library, const char* symbol) { return dlsym(library, symbol); }

}  // namespace corvane::platform
