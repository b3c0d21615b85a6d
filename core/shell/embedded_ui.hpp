#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One file of the built UI as the binary stores it: Brotli-compressed.
struct EmbeddedAsset {
    const char* path;  // relative, forward slashes, no leading slash
    const char* mime;
    const unsigned char* data;
    size_t compressed_size;
    size_t size;
};

namespace embedded {
extern const EmbeddedAsset kAssets[];
extern const size_t kAssetCount;
}  // namespace embedded

// The asset served for a request, after the fallbacks.
struct ResolvedAsset {
    const EmbeddedAsset* asset = nullptr;
    // Each fallback taken, as the line to log.
    std::vector<std::string> fallback_log;
};

// Finds the asset for a request path ("/studio/x"), trying the path, then
// the path with ".html", then with "/index.html", and finally "index.html".
ResolvedAsset resolve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path);

// Decompresses an asset; nothing if the stored data is damaged.
std::optional<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content security policy sent with every response of the app scheme.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob: https: http:; style-src 'self' 'unsafe-inline' https:; "
    "font-src 'self' data: https:; connect-src 'self' corvane://app https: http: ws: wss:; frame-src http: https:; "
    "script-src 'self'";

}  // namespace corvane
