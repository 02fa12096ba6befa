#include "commands/git/submodules.hpp"
#include "commands/registry.hpp"
#include "dispatch/command_table.hpp"

namespace tw {
namespace {

Reply null_reply(const Status& s) {
  if (!s) return s.err();
  return Json(nullptr);
}

}  // namespace

void register_submodule_commands(CommandTable& table) {
  table.add({"get_submodules", {text("path")}, [](const Args& a, const CallContext&) -> Reply {
               TW_TRY(std::vector<SubmoduleInfo> list, get_submodules(a.text("path")));
               Json out = Json::array();
               for (const SubmoduleInfo& info : list) out.push_back(to_json(info));
               return out;
             }});
  table.add({"init_submodule", {text("repoPath"), opt_text("submodulePath")}, [](const Args& a, const CallContext&) {
               return null_reply(init_submodule(a.text("repoPath"), a.opt_text("submodulePath")));
             }});
  table.add({"update_submodule",
             {text("repoPath"), opt_text("submodulePath"), opt_flag("init")},
             [](const Args& a, const CallContext&) {
               return null_reply(update_submodule(a.text("repoPath"), a.opt_text("submodulePath"),
                                                  a.opt_flag("init").value_or(false)));
             }});
}

}  // namespace tw
