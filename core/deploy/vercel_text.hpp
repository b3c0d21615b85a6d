#pragma once

// How Corvane reads the Vercel command-line tool's output. The tool prints
// banners, progress lines and coloured signs around what matters, so every
// reader here is lenient about the noise and strict about the result.

#include "base/error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The host of the tool's device sign-in page and the domain under which
// Vercel serves deployments.
inline constexpr std::string_view kVercelDeviceMarker = "vercel.com/oauth/device";
inline constexpr std::string_view kVercelDeploymentDomain = "vercel.app";

// The version from `vercel --version` output: the first trimmed line of
// standard output that starts with a digit.
std::optional<std::string> version_from_output(std::string_view out);

// The account name from `vercel whoami` output (standard output followed
// directly by standard error): the first line that is not empty, a banner,
// a "Run ..." hint or a signed-out notice, without its leading ">" marks.
std::optional<std::string> account_from_output(std::string_view out_then_err);

// The device sign-in address in one line of `vercel login` output, or none
// when the line has no address on the device page with a `user_code`.
std::optional<std::string> find_device_url(std::string_view line);

// Every top-level JSON object in a text, in order. Spans that look like an
// object but do not parse as one are dropped.
std::vector<Json> extract_json_objects(std::string_view text);

// One account or team that a deployment can go to.
struct VercelScope {
    std::string id;
    std::string slug;  // what the tool takes as --scope
    std::string name;
    bool current = false;
    Json to_json() const;
    bool operator==(const VercelScope&) const = default;
};

// The scopes in `vercel teams ls --json` output; elements without a text
// id, slug or name are left out.
std::vector<VercelScope> scopes_from_output(std::string_view out);

// The Vercel project name made from the name the user wished: lower-case
// ASCII letters and digits, other runs turned into single dashes, no dash at
// either end, "project" when nothing is left, at most 64 characters.
std::string vercel_project_name(std::string_view wished);

// The first line of the texts (standard error first, then standard output)
// that explains a failure, as "Vercel rejected the deployment: {line}".
std::string explain_vercel_failure(const std::vector<std::string_view>& texts);

// What a successful deploy reported.
struct VercelDeployment {
    std::string url;  // "https://" and a host, nothing more
    std::optional<std::string> deployment_id;
    std::optional<std::string> project_id;
    std::optional<std::string> inspector_url;
    Json to_json() const;
    bool operator==(const VercelDeployment&) const = default;
};

// Reads the deployment from one output text: the first JSON object (or its
// `deployment` member), else the first word that is an https address on the
// deployment domain.
std::optional<VercelDeployment> find_deployment(std::string_view text);

// The address check of deploy output: an https address with a dotted host,
// normalised to "https://{host}". Surrounding punctuation is ignored.
std::optional<std::string> checked_deployment_address(std::string_view text);

// The sentence for an npm install of the tool that ended with `exit_code`,
// read from npm's combined output: its common failures (no permission to
// write, no such version, no network, an npm that does not run on this
// Node.js) each get their own sentence; anything else quotes npm's first
// error line.
std::string npm_install_failure(std::string_view output, int exit_code);

// The message for a tool whose `#!/usr/bin/env node` line found no node:
// the tool ran with `path_value` as its PATH, whose folders it names.
std::string vercel_node_missing(std::string_view path_value);

}  // namespace corvane
