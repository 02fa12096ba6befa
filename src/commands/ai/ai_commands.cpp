/*
 * Fills the command table with the AI commands, tying each name and its declared parameters to a
 * handler. Handlers that take options first convert the record with a read function, and a failed
 * conversion ends the command before the tool is run. The streaming and review commands also take
 * a channel, over which they report while the reply is still pending.
 */
#include "commands/ai/agentic_review.hpp"
#include "commands/ai/claude_records.hpp"
#include "commands/ai/claude_send.hpp"
#include "commands/ai/claude_status.hpp"
#include "commands/ai/claude_stream.hpp"
#include "commands/ai/terminal_launcher.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

namespace tw {

void register_ai_commands(CommandTable& table) {
  using namespace claude;
  table.add({"check_claude_cli", {}, [](const Args&, const CallContext&) -> Reply { return check_claude_cli(); }});
  table.add({"check_claude_auth_status", {},
             [](const Args&, const CallContext&) -> Reply { return check_claude_auth_status(); }});
  table.add({"list_claude_models", {}, [](const Args&, const CallContext&) -> Reply { return list_claude_models(); }});
  table.add({"send_to_claude",
             {record("options", "ClaudeSendOptions", check_send_options)},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto options, read_send_options(a.record("options")));
               return send_to_claude(options);
             }});
  table.add({"send_to_claude_streaming",
             {record("options", "ClaudeSendOptions", check_send_options), channel("onEvent")},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto options, read_send_options(a.record("options")));
               return send_to_claude_streaming(options, a.channel("onEvent"));
             }});
  // No run settings are passed, so the review uses the default candidates and time limits.
  table.add({"run_agentic_review",
             {record("options", "AgenticReviewOptions", check_review_options), channel("onEvent")},
             [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(auto options, read_review_options(a.record("options")));
               return run_agentic_review(options, a.channel("onEvent"));
             }});
  // The launcher's outcome carries no data of its own, so null_reply turns it into the reply.
  table.add({"open_claude_auth", {}, [](const Args&, const CallContext&) {
               return null_reply(open_claude_auth(platform_terminal_launcher()));
             }});
}

}  // namespace tw
