/*
 * Maps a request path to a Brotli-compressed UI file held in memory, then unpacks it; a lookup can
 * end without an asset, so callers check that before decompressing.
 */
#include "shell/embedded_ui.hpp"

#include <brotli/decode.h>

#include <vector>

namespace corvane {

namespace {
// The result points into the caller's table, which must outlive it.
const EmbeddedAsset* find(std::span<const EmbeddedAsset> assets, std::string_view path) {
    for (const auto& a : assets)
        if (path == a.path) return &a;
    return nullptr;
}
}  // namespace

ResolvedAsset resolve_asset(std::span<const EmbeddedAsset> assets, std::string_view request_path) {
    std::string path(request_path);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    ResolvedAsset r;
    if (path.empty()) path = "index.html";
    if ((r.asset = find(assets, path))) return r;
    // Client-side routes are not files; these fallbacks let a reload on one
    // of them still load the application.
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // For "/studio/x/" this tries "studio/x.html", "studio/x/index.html", then "index.html".
    for (const std::string& candidate : {trimmed + ".html", trimmed + "/index.html", std::string("index.html")}) {
        r.fallback_log.push_back("Asset `" + path + "` not found; fallback to " + candidate);
        if ((r.asset = find(assets, candidate))) return r;
    }
    // The asset is null here: even index.html is absent.
    return r;
}

std::optional<std::string> decompress_asset(const EmbeddedAsset& asset) {
    std::string out(asset.size, '\0');
    // Goes in as the buffer's capacity and comes back as the bytes written, so longer output fails
    // and shorter output is caught by the comparison.
    size_t decoded = out.size();
    if (BrotliDecoderDecompress(asset.compressed_size, asset.data, &decoded,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != asset.size)
        return std::nullopt;
    return out;
}

}  // namespace corvane
