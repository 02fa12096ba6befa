/*
 * Checks how JSON arguments are read against a command's declared parameters, and how dispatch
 * answers when something is wrong. Most tests start from one valid set of arguments, change a
 * single key and compare the exact text of the refusal. The later ones go through the real command
 * table or run a command directly, so that a missing key, an unknown name or a thrown exception
 * comes back as an error reply.
 */
#include "dispatch/args.hpp"

#include <gtest/gtest.h>

#include "dispatch/command_table.hpp"
#include "dispatch/dispatcher.hpp"
#include "support/temp_repo.hpp"

namespace tw {
namespace {

// Has one parameter of each kind the tests read. The order counts, because a refusal names the
// first parameter that fails, and `path` comes first. The handler does nothing: read_args uses
// just the declaration.
Command sample_command() {
  return Command{"sample_command",
                 {text("path"), opt_text("branch"), opt_u32("limit"), usize("hunkIndex"), flag("staged"),
                  opt_flag("force"), text_list("filePaths"), channel("onEvent")},
                 [](const Args&, const CallContext&) -> Reply { return Json(); }};
}

// Leaves out the optional branch, limit and force, so these arguments are accepted as they are.
Json valid_args() {
  return Json::parse(R"({"path":"/r","hunkIndex":0,"staged":true,"filePaths":["a"],"onEvent":"__CHANNEL__:7"})");
}

TEST(Args, ReadsEveryTypeAndTreatsNullOptionalAsAbsent) {
  Json a = valid_args();
  a["branch"] = nullptr;
  // The largest value a u32 can hold; the refusal table below tries the next one up.
  a["limit"] = 4294967295u;
  // A key the command does not declare must not cause a refusal.
  a["extra"] = "ignored";
  auto r = read_args(sample_command(), a, false, {});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text("path"), "/r");
  EXPECT_FALSE(r->opt_text("branch").has_value());
  EXPECT_EQ(r->opt_u32("limit"), 4294967295u);
  EXPECT_EQ(r->usize("hunkIndex"), 0u);
  EXPECT_TRUE(r->flag("staged"));
  EXPECT_FALSE(r->opt_flag("force").has_value());
  EXPECT_EQ(r->list("filePaths"), std::vector<std::string>{"a"});
  // The id is the number after the `__CHANNEL__:` prefix.
  EXPECT_EQ(r->channel("onEvent").id(), 7u);
}

// A missing key and an explicit null get different messages. A whole number out of range is an
// invalid value, while any floating point number is an invalid type, even 2.0. A list with a wrong
// element is described by that element, here the integer 1. Channel errors have their own wording,
// without the parameter's name, and quote the value as JSON.
TEST(Args, RefusalsNameTheFirstFailingKey) {
  struct Row {
    const char* key;
    Json value;  // nullptr in `remove` rows means: drop the key
    bool remove;
    std::string expected;
  } rows[] = {
      {"path", nullptr, true,
       "invalid args `path` for command `sample_command`: command sample_command missing required key path"},
      {"path", nullptr, false,
       "invalid args `path` for command `sample_command`: invalid type: null, expected a string"},
      {"path", 5, false, "invalid args `path` for command `sample_command`: invalid type: integer `5`, expected a string"},
      {"limit", -1, false,
       "invalid args `limit` for command `sample_command`: invalid value: integer `-1`, expected u32"},
      {"limit", 1.5, false,
       "invalid args `limit` for command `sample_command`: invalid type: floating point `1.5`, expected u32"},
      {"limit", 2.0, false,
       "invalid args `limit` for command `sample_command`: invalid type: floating point `2.0`, expected u32"},
      {"limit", 4294967296ull, false,
       "invalid args `limit` for command `sample_command`: invalid value: integer `4294967296`, expected u32"},
      {"hunkIndex", -3, false,
       "invalid args `hunkIndex` for command `sample_command`: invalid value: integer `-3`, expected usize"},
      {"staged", "true", false,
       "invalid args `staged` for command `sample_command`: invalid type: string \"true\", expected a boolean"},
      {"staged", nullptr, false,
       "invalid args `staged` for command `sample_command`: invalid type: null, expected a boolean"},
      {"filePaths", Json::parse("[\"a\",1]"), false,
       "invalid args `filePaths` for command `sample_command`: invalid type: integer `1`, expected a string"},
      {"filePaths", "a", false,
       "invalid args `filePaths` for command `sample_command`: invalid type: string \"a\", expected a sequence"},
      {"onEvent", "7", false, "invalid channel value `\"7\"`, expected a string in the `__CHANNEL__:ID` format"},
      {"onEvent", "__CHANNEL__:x", false,
       "invalid channel value `\"__CHANNEL__:x\"`, expected a string in the `__CHANNEL__:ID` format"},
      {"onEvent", 3, false, "invalid channel value `3`, expected a string in the `__CHANNEL__:ID` format"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expected);
    // A fresh set for each row, so that one broken key cannot hide behind the one before.
    Json a = valid_args();
    if (row.remove)
      a.erase(row.key);
    else
      a[row.key] = row.value;
    auto r = read_args(sample_command(), a, false, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.expected);
  }
}

TEST(Args, KeysAreMatchedExactly) {
  Json a = valid_args();
  a.erase("hunkIndex");
  // The snake_case spelling counts as an unknown key and is ignored, which leaves hunkIndex
  // missing.
  a["hunk_index"] = 0;
  auto r = read_args(sample_command(), a, false, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `hunkIndex` for command `sample_command`: command sample_command missing required key "
            "hunkIndex");
}

TEST(Args, BytesPayloadIsRefusedAtTheFirstParameter) {
  // The third argument says that the call carried raw bytes. There are no keys to look up then, so
  // reading stops at the first parameter.
  auto r = read_args(sample_command(), Json(), true, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `path` for command `sample_command`: command sample_command expected a value for key path "
            "but the IPC call used a bytes payload");
}

// Over the whole table: an empty object is refused naming the command's first
// required key, and every name is 8 to 24 characters.
TEST(Args, EveryRegisteredCommandNamesItsFirstMissingKey) {
  for (const Command& c : command_table().commands()) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.name.size(), 8u);
    EXPECT_LE(c.name.size(), 24u);
    const Param* first_required = nullptr;
    // Parameters are read in declared order, so the first one that is not optional is the one an
    // empty object fails on.
    for (const auto& p : c.params)
      if (!p.optional) {
        first_required = &p;
        break;
      }
    // A command without required parameters would accept the empty object and really run, so it is
    // skipped.
    if (!first_required) continue;
    auto r = test::invoke(c.name, Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "invalid args `" + first_required->key + "` for command `" + c.name +
                             "`: command " + c.name + " missing required key " + first_required->key);
  }
}

TEST(Dispatch, UnknownNamesAreNotFoundAsReceived) {
  // Names are neither trimmed nor folded in case, and a prefix is no match. The reply repeats the
  // name as it came; the empty one leaves two spaces in "Command  not found".
  for (std::string name : {"Get_Repo_Info", "get_repo_info ", "get_rep", "get_repo_info_and_more_xyz", ""}) {
    SCOPED_TRACE(name);
    auto r = test::invoke(name, Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Command " + name + " not found");
  }
}

TEST(Dispatch, ThrowingHandlerStillRepliesWithItsMessage) {
  // Run directly through run_command, without an entry in the table. The exception must not leave
  // that call: its text becomes the error of the reply.
  Command c{"throwing_cmd", {}, [](const Args&, const CallContext&) -> Reply {
              throw std::runtime_error("boom");
            }};
  CommandMessage m;
  m.name = c.name;
  auto r = run_command(c, m);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "boom");
}

}  // namespace
}  // namespace tw
