#include "shell/picked_files.hpp"

#include "base/text.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// WebKit gives a File's time of last change in whole milliseconds, from
// the same stat the chooser's path has; some engines keep only seconds.
// Either matches the stamp's second, and milliseconds, when given, must
// match those too.
bool same_time(const platform::FileStamp& stamp, std::int64_t ms) {
    if (ms < 0) return false;
    if (ms / 1000 != stamp.modified_seconds) return false;
    const std::int64_t fraction = ms % 1000;
    return fraction == 0 || fraction == static_cast<std::int64_t>(stamp.modified_nanoseconds / 1'000'000);
}

}  // namespace

void PickedFiles::remember(const std::vector<fs::path>& paths) {
    std::vector<PickedFile> found;
    for (const auto& chosen : paths) {
        std::error_code ec;
        fs::path real = fs::canonical(chosen, ec);
        if (ec) continue;
        platform::FileStamp stamp = platform::file_stamp(real);
        if (stamp.kind != platform::NodeKind::File) continue;
        found.push_back({chosen.filename().string(), std::move(real), stamp});
    }
    std::lock_guard lock(mutex_);
    for (auto& file : found) {
        std::erase_if(files_, [&](const PickedFile& known) { return known.path == file.path && known.name == file.name; });
        files_.push_back(std::move(file));
        while (files_.size() > capacity_) files_.pop_front();
    }
}

Result<PickedFile> PickedFiles::find(const PickedFileFacts& facts) const {
    std::lock_guard lock(mutex_);
    const PickedFile* match = nullptr;
    for (const auto& file : files_) {
        if (file.name != facts.name || file.stamp.size != facts.size || !same_time(file.stamp, facts.last_modified_ms))
            continue;
        if (match != nullptr && match->path != file.path)
            return CoreError::validation("More than one chosen file is called “" + facts.name +
                                         "” with the same size and date.");
        match = &file;
    }
    if (match == nullptr)
        return CoreError::not_found("“" + facts.name + "” was not chosen in this window since Corvane started.");
    return *match;
}

Result<PickedFile> PickedFiles::find_path(const fs::path& path) const {
    const std::string name = path.filename().string();
    const auto refused = [&] {
        return CoreError::not_found("“" + name + "” was not dropped or chosen in this window since Corvane started.");
    };
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) return refused();
    std::lock_guard lock(mutex_);
    // The newest record of the path: a file dropped again is known as it is now.
    for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
        if (it->path != real || it->name != name) continue;
        const platform::FileStamp now = platform::file_stamp(real);
        if (now.kind != platform::NodeKind::File || now.size != it->stamp.size ||
            now.modified_seconds != it->stamp.modified_seconds ||
            now.modified_nanoseconds != it->stamp.modified_nanoseconds || now.inode != it->stamp.inode ||
            now.device != it->stamp.device)
            return CoreError::validation("“" + name + "” changed on disk after it was dropped. Drop it again.");
        return *it;
    }
    return refused();
}

std::optional<fs::path> path_of_file_uri(std::string_view uri) {
    auto parsed = boost::urls::parse_absolute_uri(uri);
    if (!parsed || ascii_lower(parsed->scheme()) != "file") return std::nullopt;
    // A file: URI may leave out the authority ("file:/home/…"); one naming
    // a host other than this one is not a local file.
    if (parsed->has_authority()) {
        const std::string host = ascii_lower(parsed->host());
        if (!host.empty() && host != "localhost") return std::nullopt;
    }
    const std::string path = parsed->path();  // percent-escapes decoded
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
    return fs::path(path);
}

std::size_t PickedFiles::size() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}

}  // namespace corvane
