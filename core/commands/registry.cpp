/*
 * Turns a named call with JSON arguments into one reply. The Dispatcher finds the handler in its
 * CommandTable, wraps the arguments in Args and spawns the coroutine on its pool; a completion
 * callback then hands the reply to the caller's done. The in_flight_ counter links dispatch to the
 * two drains: it rises before the spawn and falls after done returns. The reply_to functions
 * reduce the four kinds of reply to JSON or text with an ok flag.
 */
#include "commands/registry.hpp"

#include "base/logging.hpp"
#include "base/tasks.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <thread>

namespace corvane {

namespace asio = boost::asio;

const Json* Args::member(std::string_view name) const {
    // Arguments that are not an object count as having no members: required reads fail as missing,
    // optional ones give nothing.
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(std::string(name));
    return it == args_.end() ? nullptr : &*it;
}

PlainFailure Args::missing(std::string_view name) const {
    // The reason is nested in the usual prefix, as in "invalid args `url` for command
    // `http_request`: command http_request missing required key url".
    return invalid(name, "command " + command_ + " missing required key " + std::string(name));
}

PlainFailure Args::invalid(std::string_view name, std::string_view reason) const {
    return {"invalid args `" + std::string(name) + "` for command `" + command_ + "`: " + std::string(reason)};
}

Arg<std::string> Args::string(std::string_view name) const {
    const Json* v = member(name);
    if (!v) return missing(name);
    if (!v->is_string()) return invalid(name, invalid_type(*v, "a string"));
    return v->get<std::string>();
}

Arg<std::optional<std::string>> Args::optional_string(std::string_view name) const {
    const Json* v = member(name);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return invalid(name, invalid_type(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

Arg<uint64_t> Args::unsigned_int(std::string_view name) const {
    const Json* v = member(name);
    if (!v) return missing(name);
    // Parsed JSON stores 5 as unsigned and -5 as signed, so -5 gets the "expected u64" text below,
    // while 2.5 or "5" falls through to the type error.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer()) return invalid(name, "invalid value: integer `" + v->dump() + "`, expected u64");
    return invalid(name, invalid_type(*v, "u64"));
}

Arg<std::optional<uint64_t>> Args::optional_unsigned_int(std::string_view name) const {
    const Json* v = member(name);
    if (!v || v->is_null()) return std::optional<uint64_t>{};
    auto r = unsigned_int(name);
    if (!r) return r.failure();
    return std::optional<uint64_t>(*r);
}

Arg<Json> Args::any(std::string_view name) const {
    const Json* v = member(name);
    if (!v) return missing(name);
    return *v;
}

Arg<std::optional<Json>> Args::optional_any(std::string_view name) const {
    const Json* v = member(name);
    if (!v || v->is_null()) return std::optional<Json>{};
    return std::optional<Json>(*v);
}

void CommandTable::add(std::string name, CommandHandler handler) {
    commands_.emplace_back(std::move(name), std::move(handler));
}

// The pointer leads into the vector, so a later add can invalidate it. If a name was added twice,
// the first entry wins.
const CommandHandler* CommandTable::find(std::string_view name) const {
    for (const auto& [n, h] : commands_)
        if (n == name) return &h;
    return nullptr;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    for (const auto& [n, h] : commands_) out.push_back(n);
    return out;
}

PlainFailure unknown_command(std::string_view name) {
    return {"command " + std::string(name) + " not found"};
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, Shell& shell, CommandTable table, size_t threads)
    : state_(std::move(state)), shell_(shell), table_(std::move(table)), pool_(threads) {}

Dispatcher::~Dispatcher() {
    // Joining here, before any member is destroyed, keeps in_flight_ alive for the callbacks: it
    // is declared after pool_ and would otherwise go first.
    pool_.join();
}

void Dispatcher::dispatch(std::string name, Json args, std::function<void(CommandReply)> done) {
    const CommandHandler* handler = table_.find(name);
    if (!handler) {
        // An unknown name is answered on the calling thread, before dispatch returns, and is never
        // counted as in flight.
        done(unknown_command(name));
        return;
    }
    // Counted before the spawn, so a drain that starts after dispatch returns cannot miss this
    // call.
    ++in_flight_;
    CommandContext ctx{state_, shell_};
    Args decoded(name, std::move(args));
    asio::co_spawn(pool_, (*handler)(std::move(ctx), std::move(decoded)),
                   [this, name, done = std::move(done)](std::exception_ptr ex, CommandReply reply) {
                       if (ex) {
                           // A thrown exception is a defect, not an expected
                           // failure: log its text, answer a neutral sentence.
                           log_error("corvane_lib::commands",
                                     "command " + name + " failed unexpectedly: " + describe_exception(ex));
                           reply = CoreError::unknown("The command " + name + " failed unexpectedly.");
                       }
                       done(std::move(reply));
                       // Lowered only after done has returned, so a finished drain means the
                       // answers were delivered, not just computed.
                       --in_flight_;
                       in_flight_.notify_all();
                   });
}

void Dispatcher::drain() {
    // Each wait ends when the count differs from n, which may be 3 falling to 2, so the loop reads
    // it again until it is zero.
    for (int64_t n = in_flight_.load(); n != 0; n = in_flight_.load()) in_flight_.wait(n);
}

bool Dispatcher::drain_for(std::chrono::milliseconds limit) {
    // The atomic's wait has no time-out, so this looks again every few
    // milliseconds; it runs only while the core is ending.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The count is checked before the deadline, so a zero limit still gives true when nothing is
    // running.
    while (in_flight_.load() != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Json reply_to_json(CommandReply&& reply, bool& ok) {
    // The value moves out: a large answer (a file tree, a conversation) is
    // not copied on its way to the page.
    if (auto* v = std::get_if<Json>(&reply)) {
        ok = true;
        return std::move(*v);
    }
    if (auto* t = std::get_if<JsonText>(&reply)) {
        ok = true;
        return Json::parse(t->text);
    }
    ok = false;
    if (auto* e = std::get_if<CoreError>(&reply)) return e->to_json();
    return std::get<PlainFailure>(reply).text;
}

std::string reply_to_text(CommandReply&& reply, bool& ok) {
    // Ready-made text passes through as it is, without the parse that reply_to_json would do.
    if (auto* t = std::get_if<JsonText>(&reply)) {
        ok = true;
        return std::move(t->text);
    }
    return reply_to_json(std::move(reply), ok).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane
