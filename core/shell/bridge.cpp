#include "shell/bridge.hpp"

#include "base/text.hpp"
#include "base/bounded_json.hpp"

#include <boost/url/parse.hpp>

namespace corvane {

bool is_app_uri(std::string_view uri) { return uri.substr(0, kAppUrl.size()) == kAppUrl; }

std::string bridge_script(std::string_view secret, const ServiceAddresses& services) {
    // The guard repeats the injection rules (top frame, app origin) so that
    // the secret never lands in another page even if the allow-list did not
    // apply. postMessage is captured before any page script runs.
    std::string script = R"JS((function () {
  "use strict";
  if (window.top !== window || location.protocol !== "corvane:" || location.host !== "app") return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.corvane;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  // Taken before any page script runs, so no later script can wrap it and
  // read the secret off an import request.
  var send = window.fetch.bind(window);
  var FileType = window.File;
  var secret = "@SECRET@";
  var listeners = new Map();
  function call(message) {
    message.secret = secret;
    return post(JSON.stringify(message)).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    }, function (error) {
      throw String(error && error.message ? error.message : error);
    });
  }
  var api = Object.freeze({
    invoke: function (cmd, args) {
      return call({ cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, handler) {
      var set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      var entry = function (payload) { handler(payload); };
      set.add(entry);
      return function () { set.delete(entry); };
    },
    importFile: function (projectId, path, body) {
      var url = "@IMPORT_URL@?projectId=" + encodeURIComponent(String(projectId)) +
        "&path=" + encodeURIComponent(String(path));
      var sendBytes = function () {
        // The bytes go as an ArrayBuffer: WebKitGTK hands a scheme handler
        // the body of a Blob it has not resolved, and crashes reading it.
        var bytes = body && typeof body.arrayBuffer === "function" ? body.arrayBuffer() : Promise.resolve(body);
        return bytes.then(function (data) {
          return send(url, { method: "POST", headers: { "@SECRET_HEADER@": secret }, body: data });
        }, function () { throw "That picture could not be read from disk."; })
          .then(function (response) { return response.text(); }, function (error) {
            if (typeof error === "string") throw error;
            throw String(error && error.message ? error.message : error);
          })
          .then(function (text) {
            var answer;
            try { answer = JSON.parse(text); } catch (e) { throw "The picture could not be sent to Corvane."; }
            if (answer.ok) return answer.value;
            throw answer.error;
          });
      };
      // A file the user chose in this window is read by the core from the
      // disk, so its bytes never pass through the page; the core answers
      // null for any other file, whose bytes are then sent.
      if (typeof FileType !== "function" || !(body instanceof FileType)) return sendBytes();
      return call({ op: "importChosen", projectId: String(projectId), path: String(path),
                    name: body.name, size: body.size, lastModified: body.lastModified })
        .then(function (value) { return value === null ? sendBytes() : value; });
    },
    readDropped: function (uri) {
      return call({ op: "readDropped", uri: String(uri) });
    },
    lastDrop: function () {
      return call({ op: "lastDrop" });
    },
    openExternal: function (url) {
      return call({ op: "open", url: String(url) }).then(function () {});
    },
    services: Object.freeze(@SERVICES@)
  });
  Object.defineProperty(window, "__CORVANE__", { value: api, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__corvaneEmit__", {
    value: function (event, payload) {
      var set = listeners.get(event);
      if (!set) return;
      set.forEach(function (entry) {
        try { entry(payload); } catch (e) { console.error(e); }
      });
    },
    enumerable: false, writable: false, configurable: false
  });
})();
)JS";
    script.replace(script.find("@SECRET@"), 8, secret);
    const std::string import_url = std::string(kAppOrigin) + std::string(kImportPath);
    script.replace(script.find("@IMPORT_URL@"), 12, import_url);
    script.replace(script.find("@SECRET_HEADER@"), 15, kSecretHeader);
    // The addresses come from the environment: written as ASCII-escaped JSON
    // they cannot end the string or the script.
    Json addresses = {{"geminiApiUrl", services.ai_url}, {"googleMapsScraperUrl", services.maps_url}, {"keyUrl", services.key_url}};
    std::string literal = addresses.dump(-1, ' ', true, Json::error_handler_t::replace);
    script.replace(script.find("@SERVICES@"), 10, literal);
    return script;
}

namespace {
// Compares without an early exit so timing does not reveal the secret.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}
}  // namespace

BridgeMessage read_bridge_message(std::string_view text, std::string_view secret) {
    const BridgeRefusal refused{"This page may not call Corvane's commands."};
    auto parsed = parse_bounded_json(text);
    if (auto* reason = std::get_if<std::string>(&parsed)) {
        // Text nested too deeply is named as such; any other text that is not
        // JSON is refused like every other foreign message.
        if (*reason == too_deep_reason()) return BridgeRefusal{"The message could not be read: " + *reason + "."};
        return refused;
    }
    Json& m = std::get<Json>(parsed);
    if (!m.is_object()) return refused;
    auto s = m.find("secret");
    if (s == m.end() || !s->is_string() || secret.empty() || !same_secret(s->get<std::string>(), secret))
        return refused;
    if (auto op = m.find("op"); op != m.end() && *op == "importChosen") {
        const auto text = [&](const char* key) -> const std::string* {
            auto it = m.find(key);
            return it != m.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
        };
        const std::string* project_id = text("projectId");
        const std::string* path = text("path");
        const std::string* name = text("name");
        auto size = m.find("size");
        auto modified = m.find("lastModified");
        if (!project_id || !path || !name || size == m.end() || !size->is_number_unsigned() || modified == m.end() ||
            !modified->is_number())
            return BridgeRefusal{"A chosen picture is named by its project, its path, and the file's name, size and date."};
        // A File's date is a whole number of milliseconds; one written as
        // a fraction is taken to its millisecond.
        const double ms = modified->get<double>();
        if (!(ms > -1e15 && ms < 1e15)) return BridgeRefusal{"That file's date could not be read."};
        return BridgeImportChosen{*project_id, *path,
                                  {*name, size->get<std::uint64_t>(), static_cast<std::int64_t>(ms)}};
    }
    if (auto op = m.find("op"); op != m.end() && *op == "lastDrop") return BridgeLastDrop{};
    if (auto op = m.find("op"); op != m.end() && *op == "readDropped") {
        auto uri = m.find("uri");
        if (uri == m.end() || !uri->is_string()) return BridgeRefusal{"A dropped file is named by its address."};
        return BridgeReadDropped{uri->get<std::string>()};
    }
    if (auto op = m.find("op"); op != m.end()) {
        auto url = m.find("url");
        if (*op != "open" || url == m.end() || !url->is_string()) return BridgeRefusal{"Unknown bridge operation."};
        return BridgeOpen{url->get<std::string>()};
    }
    auto cmd = m.find("cmd");
    if (cmd == m.end() || !cmd->is_string()) return BridgeRefusal{"A command name is required."};
    auto args = m.find("args");
    // The arguments are moved, not copied: they can be large.
    return BridgeCall{cmd->get<std::string>(), args == m.end() ? Json::object() : std::move(*args)};
}

std::optional<std::string> refuse_import_request(const ImportRequestFacts& request, std::string_view secret) {
    const std::string refused = "This page may not call Corvane's commands.";
    // The view must be one of the app's windows and show one of its pages;
    // site windows and any other view have no page URI here.
    if (request.page_uri.empty() || !is_app_uri(request.page_uri)) return refused;
    // A frame of another origin (the preview) sends its own origin; a page
    // of the app sends the app's, or none in engines that leave it out for
    // same-origin requests.
    if (!request.origin.empty() && request.origin != kAppOrigin) return refused;
    if (secret.empty() || !same_secret(request.secret, secret)) return refused;
    if (request.method != "POST") return std::string("Pictures are sent to Corvane with POST.");
    return std::nullopt;
}

bool is_openable_address(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) return false;
    const std::string scheme = ascii_lower(parsed->scheme());
    // Web, mail and telephone addresses only: a page must not be able to
    // launch local files or arbitrary URL handlers.
    if (scheme == "http" || scheme == "https") return parsed->has_authority() && !parsed->host().empty();
    return scheme == "mailto" || scheme == "tel";
}

bool same_web_origin(std::string_view a, std::string_view b) {
    struct Origin {
        std::string scheme, host;
        uint16_t port = 0;
        bool operator==(const Origin&) const = default;
    };
    auto origin_of = [](std::string_view url) -> std::optional<Origin> {
        // A page's address may carry a fragment, which an absolute-URI may not.
        auto parsed = boost::urls::parse_uri(url);
        if (!parsed || !parsed->has_authority() || parsed->host().empty()) return std::nullopt;
        Origin origin{ascii_lower(parsed->scheme()), ascii_lower(parsed->host()), parsed->port_number()};
        if (origin.scheme != "http" && origin.scheme != "https") return std::nullopt;
        if (!parsed->has_port()) origin.port = origin.scheme == "https" ? 443 : 80;
        return origin;
    };
    const auto first = origin_of(a);
    const auto second = origin_of(b);
    return first && second && *first == *second;
}

std::string event_payload_text(const Json& payload) {
    return payload.dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string bridge_answer(bool ok, const Json& value) {
    return bridge_answer_text(ok, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string bridge_answer_text(bool ok, std::string_view value_text) {
    std::string answer = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    answer.reserve(answer.size() + value_text.size() + 1);
    answer += value_text;
    answer += '}';
    return answer;
}

}  // namespace corvane
