/*
 * Binds three asset commands to the command table, each entry giving a name, its typed arguments
 * and a handler that unpacks them and wraps the outcome as a reply. Summary and diff also pass on
 * the caller's reply sink and run under a guard that turns memory exhaustion into a readable
 * failure.
 */
#include "commands/registry.hpp"
#include "commands/uasset/asset_diff.hpp"
#include "commands/uasset/asset_history.hpp"
#include "commands/uasset/asset_summary.hpp"
#include "dispatch/command_table.hpp"
#include "dispatch/replies.hpp"

#include <new>

namespace tw {
namespace {

// A forged package within every bound of the reader may still ask for more
// memory than the machine has: the user is told so in words, never with
// the allocator's own text.
template <class Handler>
Reply within_memory(const char* what, Handler&& handler) {
  // An allocation failure on the thread that parses arriving bytes lands here too: SideArrival
  // stores it and take() rethrows it on this thread. Unwinding has freed the handler's locals
  // before the message is built.
  try {
    return handler();
  } catch (const std::bad_alloc&) {
    // `what` is a verb completing the sentence: "read" gives "Not enough memory to read this
    // asset".
    return Reply(fail(std::string("Not enough memory to ") + what + " this asset"));
  }
}

}  // namespace

void register_uasset_commands(CommandTable& table) {
  table.add({"uasset_summary",
             {text("repoPath"), text("filePath"), opt_text("rev")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return within_memory("read", [&]() -> Reply {
                 std::shared_ptr<const void> package;
                 // `package` is filled only on success; every earlier failure return leaves it
                 // null.
                 auto text = uasset_summary(a.text("repoPath"), a.text("filePath"), a.opt_text("rev"),
                                            &ctx.reply_sink, &package);
                 return written_reply(std::move(text), std::move(package));
               });
             }});
  table.add({"uasset_diff",
             {text("repoPath"), text("filePath"), opt_text("oldRev"), opt_text("newRev"),
              opt_flag("includeEditorInternal")},
             [](const Args& a, const CallContext& ctx) -> Reply {
               return within_memory("compare", [&] {
                 std::shared_ptr<const void> comparison;
                 // An absent includeEditorInternal counts as false, while absent revisions stay
                 // empty optionals for uasset_diff to interpret.
                 auto text = uasset_diff(a.text("repoPath"), a.text("filePath"), a.opt_text("oldRev"),
                                         a.opt_text("newRev"), a.opt_flag("includeEditorInternal").value_or(false),
                                         &ctx.reply_sink, &comparison);
                 return written_reply(std::move(text), std::move(comparison));
               });
             }});
  table.add({"get_uasset_file_history",
             {text("repoPath"), text("filePath"), opt_u32("limit")},
             [](const Args& a, const CallContext&) -> Reply {
               // Nothing is kept for later release here, and an absent limit is passed on as
               // absent.
               return written_reply(
                   get_uasset_file_history(a.text("repoPath"), a.text("filePath"), a.opt_u32("limit")));
             }});
}

}  // namespace tw
