#include "projects/site_check_run.hpp"

#include "base/time.hpp"
#include "projects/install_build.hpp"
#include "projects/preview.hpp"
#include "site_check/page_weight.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// The files of the build output, for the page weight; none when the project
// has not been built.
std::vector<site_check::BuiltFile> built_files(const fs::path& folder) {
    std::vector<site_check::BuiltFile> files;
    const fs::path dist = folder / "dist";
    std::error_code ec;
    fs::recursive_directory_iterator it(dist, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        std::error_code size_ec;
        const auto size = it->file_size(size_ec);
        if (size_ec) continue;
        files.push_back({fs::relative(it->path(), dist, size_ec).generic_string(), size});
    }
    return files;
}

// Only the rules that keep someone from using the page: axe's serious and
// critical impacts. The lesser ones are advice the panel does not show.
Json serious_violations(const Json& violations) {
    Json out = Json::array();
    if (!violations.is_array()) return out;
    for (const Json& rule : violations) {
        const std::string impact = rule.is_object() && rule.contains("impact") && rule["impact"].is_string()
                                       ? rule["impact"].get<std::string>()
                                       : "";
        if (impact == "serious" || impact == "critical") out.push_back(rule);
    }
    return out;
}

}  // namespace

asio::awaitable<Result<Json>> check_page(Shell& shell, PageCheckRequest request) {
    // Not a coroutine itself: the request is moved straight into the
    // initiation. The shell answers on its own thread; the answer is posted
    // back to the waiting coroutine's executor.
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<Json>)>(
        [&shell](auto handler, PageCheckRequest r) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            shell.check_page(r, [shared](Result<Json> answer) {
                auto executor = asio::get_associated_executor(*shared);
                asio::post(executor, [shared, answer = std::move(answer)]() mutable { (*shared)(std::move(answer)); });
            });
        },
        asio::use_awaitable, std::move(request));
}

asio::awaitable<Result<Json>> check_site(std::shared_ptr<AppState> state, Shell& shell, std::string project_id) {
    auto project = existing_project_folder(*state, project_id);
    if (!project) co_return project.error();
    const Json preview = get_dev_server_state(*state, project->id);
    if (!preview.is_object() || !preview.value("running", false) || !preview.contains("url") ||
        !preview["url"].is_string())
        co_return CoreError::validation("The preview of “" + project->id +
                                        "” is not running. Start the preview, then check the site again.");

    const auto started = std::chrono::steady_clock::now();
    PageCheckRequest request;
    request.url = preview["url"].get<std::string>();
    request.timeout = kSiteCheckTimeLimit;
    auto page = co_await check_page(shell, std::move(request));
    if (!page) co_return page.error();

    Json answer = Json::object();
    answer["url"] = preview["url"];
    answer["checkedAt"] = now_rfc3339();
    answer["durationMs"] =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    answer["violations"] = serious_violations(page->value("violations", Json::array()));
    answer["pictures"] = page->value("pictures", Json::array());
    answer["search"] = page->value("search", Json::object());
    answer["weight"] = site_check::page_weight(page->value("resources", Json::array()), built_files(project->folder));
    co_return answer;
}

}  // namespace corvane
