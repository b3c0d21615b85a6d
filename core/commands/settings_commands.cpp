/*
 * Reads and changes the settings under one shared mutex, so a read here never overlaps an update
 * made here.
 */
#include "commands/handlers.hpp"

#include "settings/settings.hpp"

#include <mutex>

namespace corvane {

awaitable<CommandReply> get_settings_cmd(CommandContext ctx, Args) {
    std::lock_guard hold(ctx.state->settings_file);
    co_return to_reply(settings::read_settings(ctx.state->config.data_dir));
}

awaitable<CommandReply> update_settings_cmd(CommandContext ctx, Args args) {
    auto patch = args.any("patch");
    if (!patch) co_return patch.failure();
    // Locked after decoding, and nothing is awaited while it is held.
    std::lock_guard hold(ctx.state->settings_file);
    co_return to_reply(settings::update_settings(ctx.state->config.data_dir, *patch));
}

}  // namespace corvane
