// What the Vercel command-line tool prints is outside input: every reader of
// its output takes any text.
#include "deploy/vercel_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Hands one input to each reader in turn and drops the results, so a run fails only on a crash, a
// sanitizer report or an escaping exception. The input's length also picks the npm exit status:
// 300 bytes give 44.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Views the fuzzer's bytes without copying; they may hold zero bytes and have no terminator.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)corvane::version_from_output(text);
    (void)corvane::account_from_output(text);
    (void)corvane::find_device_url(text);
    (void)corvane::extract_json_objects(text);
    (void)corvane::scopes_from_output(text);
    (void)corvane::vercel_project_name(text);
    (void)corvane::explain_vercel_failure(std::vector<std::string_view>{text, text.substr(0, text.size() / 2)});
    (void)corvane::find_deployment(text);
    (void)corvane::checked_deployment_address(text);
    (void)corvane::npm_install_failure(text, static_cast<int>(size % 256));
    (void)corvane::vercel_node_missing(text);
    // Zero lets libFuzzer keep the input in its corpus.
    return 0;
}
