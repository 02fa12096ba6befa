// The application window through its page: the embedded interface on the
// application scheme, the content-security policy, the command bridge and
// its channels, the injected page scripts and the navigation policy.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app_window.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/json_writer.hpp"
#include "lib/app_context.hpp"
#include "lib/invoke_key.hpp"
#include "support/temp_repo.hpp"

namespace tw::test {
namespace {

// Each test drives a real web view from C++: eval runs script text in the page and brings its
// result back as JSON, which the expectations then compare. Tests content with the stock behaviour
// borrow the shared window, while those that need their own handler, plug-in check or key build a
// window from Options. A handler installed by a test either records a call or holds back its
// test-only commands, and hands the rest to invoke_handler. Replies and channel messages travel
// back through respond_to_invoke and Channel. State a handler touches sits behind a mutex and has
// to outlive the window's use of it.
TEST(AppWindowPage, ServesTheEmbeddedInterface) {
  AppWindow& w = AppWindow::shared();
  Json facts = w.eval(R"JS(
    const get = async (p) => {
      const r = await fetch(p);
      return { status: r.status, type: r.headers.get("content-type"),
               csp: r.headers.get("content-security-policy"), body: await r.text() };
    };
    return {
      url: location.href,
      product: document.getElementById("product").textContent,
      version: document.getElementById("version").textContent,
      accent: getComputedStyle(document.getElementById("product")).color,
      window: document.documentElement.dataset.window,
      page: await get("/index.html"),
      query: await get("/index.html?window=blueprint-diff-abc&x=1"),
      script: await get("/assets/index.js"),
      style: await get("assets/index.css"),
      missing: await get("/assets/missing.js"),
    };)JS");
  EXPECT_EQ(facts["url"], "tarnwell://localhost/index.html");
  EXPECT_EQ(facts["product"], "Tarnwell");
  EXPECT_EQ(facts["version"], "0.1.0");
  EXPECT_EQ(facts["accent"], "rgb(43, 108, 176)") << "the style sheet applies";
  // With no query string the interface labels itself "main"; the value is set by script on the
  // root element, so it also proves that script was allowed to run under the policy.
  EXPECT_EQ(facts["window"], "main") << "the main script ran";

  EXPECT_EQ(facts["page"]["status"], 200);
  EXPECT_EQ(facts["page"]["type"], "text/html");
  // The header is compared with the function that builds the policy, so a change to the policy
  // text needs no edit here, but dropping the header from the response fails.
  EXPECT_EQ(facts["page"]["csp"], content_security_policy());
  EXPECT_EQ(facts["query"]["status"], 200);
  // The query must not take part in finding the file: "/index.html?window=blueprint-diff-abc&x=1"
  // has to give the same bytes as "/index.html".
  EXPECT_EQ(facts["query"]["body"], facts["page"]["body"]);
  EXPECT_EQ(facts["script"]["type"], "text/javascript");
  EXPECT_EQ(facts["style"]["type"], "text/css");
  EXPECT_EQ(facts["missing"]["status"], 404);
  EXPECT_EQ(facts["missing"]["body"], "not found");
}

TEST(AppWindowPage, QueryStringReachesTheInterface) {
  AppWindow& w = AppWindow::shared();
  // Loading has to come before the eval, since the interface reads its window name from the
  // address when its script runs. The same page gives "main" without the parameter and
  // "blueprint-diff" with it.
  w.load("tarnwell://localhost/index.html?window=blueprint-diff");
  Json facts = w.eval(R"JS(
    return { search: location.search, window: document.documentElement.dataset.window,
             product: document.getElementById("product").textContent };)JS");
  EXPECT_EQ(facts["search"], "?window=blueprint-diff");
  EXPECT_EQ(facts["window"], "blueprint-diff");
  EXPECT_EQ(facts["product"], "Tarnwell");
}

TEST(AppWindowPage, PolicyBlocksInlineScriptAndPlainHttp) {
  AppWindow& w = AppWindow::shared();
  // The listener is added before anything is tried, because violation events are not replayed to
  // late listeners. The page may wait up to 30 seconds for them, so this eval gets a limit of 60
  // seconds to outlast that loop.
  Json facts = w.eval(R"JS(
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
    window.inlineRan = false;
    const s = document.createElement("script");
    s.textContent = "window.inlineRan = true;";
    document.head.appendChild(s);
    let http = "fetched";
    try { await fetch("http://127.0.0.1:9/probe"); } catch (e) { http = "refused"; }
    let evaluated = "ran";
    try { eval("1"); } catch (e) { evaluated = "refused"; }
    // Violation events are queued: wait for both kinds, within a bound.
    const end = Date.now() + 30000;
    const seen = (d) => violations.some((v) => v.startsWith(d));
    while (!(seen("script-src") && seen("connect-src")) && Date.now() < end) await new Promise(r => setTimeout(r, 20));
    return { inlineRan: window.inlineRan, http, evaluated, violations };)JS", 60s);
  EXPECT_EQ(facts["inlineRan"], false);
  // A closed port would make the fetch fail as well, so this alone does not show that the policy
  // acted; the connect-src violation checked below does.
  EXPECT_EQ(facts["http"], "refused");
  EXPECT_EQ(facts["evaluated"], "refused");
  std::string v = facts["violations"].dump();
  // A substring search is used because the engine may report the more specific directive, such as
  // script-src-elem for an inline element, in place of plain script-src.
  EXPECT_NE(v.find("script-src"), std::string::npos) << v;
  EXPECT_NE(v.find("connect-src"), std::string::npos) << v;
}

TEST(AppWindowBridge, ResolvesWithTheCommandsRecord) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "first");
  AppWindow& w = AppWindow::shared();
  // Serialised in the page, so that the field order is the page's.
  Json reply = Json::parse(w.eval("return JSON.stringify(await window.__TARNWELL__.invoke('get_repo_info', {path: " +
                                  Json(repo.path()).dump() + "}));")
                               .get<std::string>());
  // Field order counts in this comparison, so the rows must stay in the order the command writes
  // them. The name is the last component of the path: "/tmp/abc" gives "abc". The only file is
  // committed, hence is_dirty is false.
  Json expected = {{"path", repo.path()},
                   {"name", std::filesystem::path(repo.path()).filename().string()},
                   {"current_branch", "main"},
                   {"is_dirty", false}};
  EXPECT_EQ(reply, expected);
}

TEST(AppWindowBridge, RejectsWithTheBareMessage) {
  AppWindow& w = AppWindow::shared();
  // The outcome helper turns both endings into a value, {ok: ...} or {error: ...}, so one eval can
  // collect several rejections without the first of them ending the script.
  Json facts = w.eval(R"JS(
    const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    return {
      unknown: await outcome(window.__TARNWELL__.invoke("Get_Repo_Info", {path: "/"})),
      notRepo: await outcome(window.__TARNWELL__.invoke("get_repo_info", {path: "/nonexistent/x"})),
      missing: await outcome(window.__TARNWELL__.invoke("open_repository", {})),
      plugin: await outcome(window.__TARNWELL__.invoke("plugin:menu|new", {})),
      bytes: await outcome(window.__TARNWELL__.invoke("open_repository", new Uint8Array([1, 2]))),
    };)JS");
  // The name differs from get_repo_info only in its capitals, which pins command lookup as
  // case-sensitive. Comparing with a plain string also shows that the rejection is the message
  // itself and not an Error object around it.
  EXPECT_EQ(facts["unknown"], Json({{"error", "Command Get_Repo_Info not found"}}));
  EXPECT_EQ(facts["notRepo"], Json({{"error", "Not a valid git repository"}}));
  EXPECT_EQ(facts["missing"],
            Json({{"error",
                   "invalid args `path` for command `open_repository`: command open_repository missing required key path"}}));
  EXPECT_EQ(facts["plugin"], Json({{"error", "plugin menu not found"}}));
  // A Uint8Array travels as a bytes payload with no keys at all, so the failure differs from the
  // missing-key one above although the same argument is absent.
  EXPECT_EQ(facts["bytes"],
            Json({{"error", "invalid args `path` for command `open_repository`: command open_repository expected a "
                            "value for key path but the IPC call used a bytes payload"}}));
}

TEST(AppWindowBridge, RefusesDeepArgumentsBeforeParsingThem) {
  AppWindow& w = AppWindow::shared();
  // The loop wraps an empty array 2000 times, giving 2001 nested arrays; with the config object
  // and the argument object around them that makes 2003 levels, well past the limit of 256 named
  // in the error.
  Json facts = w.eval(R"JS(
    let deep = [];
    for (let i = 0; i < 2000; i++) deep = [deep];
    const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    return { deep: await outcome(window.__TARNWELL__.invoke("write_tarnwell_config", {repoPath: "/", config: {junk: deep}})) };
  )JS");
  EXPECT_EQ(facts["deep"],
            Json({{"error", "invalid arguments for command write_tarnwell_config: nested deeper than 256 levels"}}));
}

// Records every command the bridge hands over, then dispatches it.
struct Recorder {
  // Guards names, which the handler appends to while the test reads it through seen().
  std::mutex mu;
  std::vector<std::string> names;
  // The returned handler captures this, so the Recorder must be declared before the window that
  // uses it and must not be moved or copied in between.
  shell::InvokeHandler handler() {
    return [this](CommandMessage m) {
      {
        // The inner block releases the lock before the command is dispatched, so no command runs
        // while it is held. The name is copied here because the message is moved away right after.
        std::lock_guard lock(mu);
        names.push_back(m.name);
      }
      return invoke_handler(std::move(m));
    };
  }
  // Returns a copy taken under the lock, so the caller can compare it without holding anything.
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return names;
  }
};

TEST(AppWindowBridge, DropsMessagesWithoutThisRunsKey) {
  Recorder recorder;
  AppWindow w(AppWindow::Options{.handler = recorder.handler()});
  auto stale = new_invoke_key();
  ASSERT_TRUE(stale);
  // Without this the stale key could equal the window's own key, the first message would be
  // accepted, and the test would fail for the wrong reason.
  ASSERT_NE(*stale, w.key());
  // Four wrong keys are posted straight to the message handler, bypassing invoke: another
  // generated key, no key field, an empty one, and the first 19 of the real key's 20 characters.
  // The last would pass if the check accepted a prefix.
  Json facts = w.eval(R"JS(
    const post = (m) => window.webkit.messageHandlers.tarnwell.postMessage(m);
    const args = JSON.stringify({path: "/"});
    post({key: )JS" + Json(*stale).dump() + R"JS(, id: 1, cmd: "stale_key_call", args});
    post({id: 2, cmd: "keyless_call", args});
    post({key: "", id: 3, cmd: "empty_key_call", args});
    post({key: )JS" + Json(w.key().substr(0, 19)).dump() + R"JS(, id: 4, cmd: "short_key_call", args});
    // Sent after the four on the same channel: once its reply is back, the
    // shell has taken (and dropped) the four before it.
    const settled = [];
    const p = window.__TARNWELL__.invoke("no_such_command_here", {}).catch((e) => settled.push(e));
    await p;
    return { settled };)JS");
  EXPECT_EQ(facts["settled"], Json::array({"Command no_such_command_here not found"}));
  // The recorder sits behind the key check, so a dropped message leaves no name here. The one
  // entry also shows that recording works, which an empty list could not.
  EXPECT_EQ(recorder.seen(), std::vector<std::string>{"no_such_command_here"});
}

TEST(AppWindowBridge, KeyIsNewEachStartAndNotInThePageGlobals) {
  std::string first;
  {
    AppWindow w;
    first = w.key();
    // Every own property of window is turned into a string and searched for the key; functions
    // give their source text this way, so a key written into a global function would be found too.
    // A getter that throws counts as not containing it.
    Json globals = w.eval(R"JS(
      const names = Object.getOwnPropertyNames(window);
      return names.filter((n) => { try { return String(window[n]).includes()JS" +
                          Json(first).dump() + R"JS(); } catch (e) { return false; } });)JS");
    EXPECT_EQ(globals, Json::array());
  }
  AppWindow second;
  EXPECT_EQ(first.size(), 20u);
  EXPECT_NE(first, second.key());
}

// A test-only command with a channel: sends `count` messages, then replies
// with the count, all from one worker thread.
Command channel_burst_command() {
  return Command{"test_channel_burst", {channel("onEvent"), u32("count")}, [](const Args& a, const CallContext&) -> Reply {
                   const Channel& ch = a.channel("onEvent");
                   for (std::uint32_t i = 0; i < a.u32("count"); ++i) ch.send_event("chunk", Json{{"n", i}});
                   return Json(a.u32("count"));
                 }};
}

TEST(AppWindowBridge, ChannelMessagesArriveInOrderBeforeTheReply) {
  // Static storage lets the captureless handler and the detached worker name the command, and
  // keeps it alive even if the worker is still finishing when the test body returns.
  static const Command burst = channel_burst_command();
  AppWindow w(AppWindow::Options{.handler = [](CommandMessage m) {
                                   if (m.name != burst.name) return invoke_handler(std::move(m));
                                   // The message moves into the thread, since the handler returns
                                   // at once and its parameter dies with it. Returning true claims
                                   // the call while the answer is still to come.
                                   std::thread([m = std::move(m)] {
                                     respond_to_invoke(m.resolver, run_command(burst, m));
                                   }).detach();
                                   return true;
                                 }});
  // A second channel is opened that nobody sends to: a message routed to the wrong one would push
  // "other" and break both inOrder and the total. seenBefore is read inside the reply's own
  // callback, so it counts just the messages that came ahead of it.
  Json facts = w.eval(R"JS(
    const got = [];
    const ch = window.__TARNWELL__.channel((m) => got.push(m.event + ":" + m.data.n));
    const other = window.__TARNWELL__.channel((m) => got.push("other"));
    const reply = await window.__TARNWELL__.invoke("test_channel_burst", {onEvent: ch, count: 200})
      .then((v) => ({ value: v, seenBefore: got.length }));
    return { reply, first: got[0], last: got[got.length - 1],
             inOrder: got.every((g, i) => g === "chunk:" + i), total: got.length };)JS");
  EXPECT_EQ(facts["reply"]["value"], 200);
  EXPECT_EQ(facts["reply"]["seenBefore"], 200);
  EXPECT_EQ(facts["total"], 200);
  EXPECT_EQ(facts["inOrder"], true);
  EXPECT_EQ(facts["first"], "chunk:0");
}

TEST(AppWindowBridge, ConcurrentCallsAllReplyOnce) {
  TestRepo repo = TestRepo::init();
  repo.commit_file("a.txt", "one\n", "first");
  AppWindow& w = AppWindow::shared();
  // Odd numbers call the real command and even ones an unknown name, so 100 calls give 50 branch
  // names and 50 errors. A call that never got its reply would leave Promise.all pending and the
  // eval without a result.
  Json facts = w.eval("const calls = []; for (let i = 0; i < 100; i++) calls.push(window.__TARNWELL__.invoke("
                      "i % 2 ? 'get_repo_info' : 'nope_command', {path: " +
                      Json(repo.path()).dump() +
                      "}).then((v) => v.current_branch, (e) => e));"
                      "const all = await Promise.all(calls);"
                      "return { ok: all.filter((x) => x === 'main').length,"
                      "  missing: all.filter((x) => x === 'Command nope_command not found').length };");
  EXPECT_EQ(facts["ok"], 50);
  EXPECT_EQ(facts["missing"], 50);
}

// Two test-only calls answered together from one thread, in this order:
// channel messages, then a large written reply (sent in parts), then
// a small one. The page must see them take effect in exactly that order.
TEST(AppWindowBridge, LargeRepliesKeepTheOrderOfReplies) {
  struct Calls {
    std::mutex mu;
    std::vector<CommandMessage> held;
  };
  // Shared ownership keeps the held messages alive for as long as any copy of the handler exists,
  // whichever of the test and the window lets go first.
  auto calls = std::make_shared<Calls>();
  AppWindow::Options options;
  options.handler = [calls](CommandMessage m) {
    if (m.name != "test_large_reply" && m.name != "test_small_reply")
      return invoke_handler(std::move(m));
    std::lock_guard lock(calls->mu);
    calls->held.push_back(std::move(m));
    // The first call to arrive is only parked; the second one releases both to a single thread, so
    // the order of the answers is set by the code below and not by timing.
    if (calls->held.size() < 2) return true;
    std::thread([held = std::move(calls->held)]() mutable {
      // The calls are told apart by name, not by position, so either may arrive first.
      CommandMessage& large = held[0].name == "test_large_reply" ? held[0] : held[1];
      CommandMessage& small = &large == &held[0] ? held[1] : held[0];
      std::string ref = large.args["onEvent"].get<std::string>();
      // The page passes a channel as text with its number after the first colon, so a reference
      // ending in ":7" yields channel 7. The number is resolved through the message that carried
      // it.
      Channel ch = large.channels(std::stoull(ref.substr(ref.find(':') + 1)));
      for (int i = 0; i < 50; ++i) ch.send_event("chunk", Json{{"n", i}});
      JsonWriter text;
      text.begin_object();
      text.key("body");
      // The tail mixes a non-ASCII letter, quotes and a newline, so the writer's escaping and any
      // split of the text into parts must both be undone correctly for the page to read it back.
      text.string(std::string(3 << 20, 'x') + "\u00e9 \"quoted\"\n");
      text.key("n");
      text.number(7);
      text.end_object();
      respond_to_invoke(large.resolver, ReplyValue::written(text.take()));
      respond_to_invoke(small.resolver, Json("small"));
    }).detach();
    return true;
  };
  AppWindow w(options);
  Json facts = w.eval(R"JS(
    const seen = [];
    const ch = window.__TARNWELL__.channel((m) => seen.push("chunk:" + m.data.n));
    const large = window.__TARNWELL__.invoke("test_large_reply", {onEvent: ch})
      .then((v) => { seen.push("large"); return { size: v.body.length, tail: v.body.slice(-11), n: v.n }; });
    const small = window.__TARNWELL__.invoke("test_small_reply", {})
      .then((v) => { seen.push("small:" + v); });
    const value = await large;
    await small;
    return { value, seen };)JS");
  // JavaScript counts UTF-16 units: 3 << 20 is 3145728 letters, and the tail adds 11 (the accented
  // letter, a space, two quotes, six letters and the newline). In UTF-8 the tail would be 12
  // bytes.
  EXPECT_EQ(facts["value"]["size"], (3 << 20) + 11);
  EXPECT_EQ(facts["value"]["tail"], "\u00e9 \"quoted\"\n");
  EXPECT_EQ(facts["value"]["n"], 7);
  std::vector<std::string> want;
  for (int i = 0; i < 50; ++i) want.push_back("chunk:" + std::to_string(i));
  want.push_back("large");
  want.push_back("small:small");
  EXPECT_EQ(facts["seen"], Json(want));
}

// What an unfriendly page can send: a link and an address far too long to
// open, command names holding lone UTF-16 surrogates, a message nested far
// deeper than any the bridge writes. Each gets a clear answer or none, and
// the program goes on answering.
TEST(AppWindowBridge, HostileCallsAreAnsweredAndSurvived) {
  // The plug-in check captures these by reference, so they are declared before the window and are
  // destroyed after it.
  std::mutex mu;
  std::vector<std::size_t> opened;  // sizes of the addresses the shell plug-in was asked to open
  AppWindow::Options options;
  options.plugin_check = [&](const shell::PluginCall& c) -> std::optional<std::string> {
    if (c.full_name == "plugin:shell|open" && c.args.contains("path") && c.args["path"].is_string()) {
      std::lock_guard lock(mu);
      opened.push_back(c.args["path"].get_ref<const std::string&>().size());
    }
    // Returning nullopt raises no objection, so the call goes on and the length refusal checked
    // further down comes from the shell plug-in itself.
    return std::nullopt;
  };
  AppWindow w(options);
  const std::size_t long_size = 40000;
  w.eval(R"JS(
    const a = document.createElement("a");
    a.href = "https://example.com/" + "a".repeat()JS" + std::to_string(long_size - 20) + R"JS();
    a.target = "_blank";
    a.textContent = "long";
    document.body.appendChild(a);
    a.click();
    return true;)JS");
  // The click reached the shell plug-in, which refused it on the main thread
  // (the program would have ended there).
  ASSERT_TRUE(AppWindow::spin_until([&] {
    std::lock_guard lock(mu);
    return !opened.empty();
  }, 30s));
  EXPECT_EQ(opened.front(), long_size);

  // Each name is turned into a printable key by replacing surrogates one code unit at a time, so
  // even the valid pair becomes "<d83d><de00>". This keeps lone surrogates out of the result,
  // which itself has to travel back as JSON.
  Json facts = w.eval(R"JS(
    const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    const open = await outcome(window.__TARNWELL__.invoke("plugin:shell|open",
      { path: "https://example.com/" + "b".repeat()JS" + std::to_string(long_size - 20) + R"JS() }));
    const names = {};
    for (const n of ["get_repo\ud800info", "\udc00", "tail\ud83d", "\ud800\ud800", "pair\ud83d\ude00",
                     "plugin:app|ver\udfffsion"])
      names[n.replace(/[\ud800-\udfff]/g, (c) => "<" + c.charCodeAt(0).toString(16) + ">")] =
        await outcome(window.__TARNWELL__.invoke(n, {}));
    // Far deeper than the bridge writes: dropped unanswered, or refused by
    // the engine already.
    let deep = {};
    for (let i = 0; i < 100000; i++) deep = { d: deep };
    let posted = "posted";
    try {
      window.webkit.messageHandlers.tarnwell.postMessage({ key: "x", id: 1, cmd: "deep", args: "{}", deep });
    } catch (e) {
      posted = "refused";
    }
    const after = await outcome(window.__TARNWELL__.invoke("plugin:app|name", {}));
    return { open, names, posted, after };)JS", 60s);
  EXPECT_EQ(facts["open"], Json({{"error", "Not allowed to open an address of 40000 bytes: at most 32768 bytes can be "
                                           "opened"}}));
  struct Row {
    const char* sent;  // lone surrogates shown as <hex>
    const char* error;
  };
  const Row rows[] = {
      {"get_repo<d800>info", "Command get_repo\\ud800info not found"},
      {"<dc00>", "Command \\udc00 not found"},
      {"tail<d83d>", "Command tail\\ud83d not found"},
      {"<d800><d800>", "Command \\ud800\\ud800 not found"},
      {"pair<d83d><de00>", "Command pair\xF0\x9F\x98\x80 not found"},
      {"plugin:app|ver<dfff>sion", "Command plugin:app|ver\\udfffsion not allowed by ACL"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sent);
    EXPECT_EQ(facts["names"][r.sent], Json({{"error", r.error}}));
  }
  // Either result is fine, as it depends on whether the engine accepts so deep an object; what
  // matters is the next check, that an ordinary call still gets its answer.
  EXPECT_TRUE(facts["posted"] == "posted" || facts["posted"] == "refused") << facts["posted"];
  EXPECT_EQ(facts["after"], Json({{"ok", "Tarnwell"}}));
}

// Calls and channels belong to the page load that made them. A page makes
// calls that are still running when it reloads; the new page's calls get
// the same ids (and channels the same numbers). The old calls then end with
// errors and send on their channels: none of it reaches the new page, whose
// own replies all arrive.
TEST(AppWindowBridge, RepliesOfAnEarlierPageLoadAreDropped) {
  struct Held {
    std::mutex mu;
    std::vector<CommandMessage> calls;
    std::size_t count() {
      std::lock_guard lock(mu);
      return calls.size();
    }
  };
  auto held = std::make_shared<Held>();
  AppWindow::Options options;
  options.handler = [held](CommandMessage m) {
    if (m.name != "test_held_call") return invoke_handler(std::move(m));
    std::lock_guard lock(held->mu);
    held->calls.push_back(std::move(m));
    return true;
  };
  AppWindow w(options);
  const int n = 8;
  const std::string start = R"JS(
    window.seen = [];
    window.calls = [];
    for (let i = 0; i < )JS" + std::to_string(n) + R"JS(; i++) {
      const ch = window.__TARNWELL__.channel((m) => window.seen.push(m.data));
      window.calls.push(window.__TARNWELL__.invoke("test_held_call", { i, onEvent: ch })
        .then((v) => ({ ok: v }), (e) => ({ error: e })));
    }
    return true;)JS";
  w.eval(start);
  // All eight calls must be held before the reload. It also fixes the layout of the list: entries
  // 0 to 7 belong to the old page and 8 to 15 to the new one.
  ASSERT_TRUE(AppWindow::spin_until([&] { return held->count() == n; }, 30s));
  w.load(shell::app_url("index.html"));
  w.eval(start);
  ASSERT_TRUE(AppWindow::spin_until([&] { return held->count() == 2 * n; }, 30s));

  std::vector<CommandMessage> calls;
  {
    std::lock_guard lock(held->mu);
    // The list is taken out under the lock, so the answers below are sent without holding it.
    calls = std::move(held->calls);
  }
  auto answer = [](CommandMessage& m, const std::string& from) {
    const std::string ref = m.args["onEvent"].get<std::string>();
    Channel ch = m.channels(std::stoull(ref.substr(ref.find(':') + 1)));
    // The text joins the page's label and the call's own index, such as "old3" or "new3". Both
    // pages number their calls from 0, so the label alone tells a stray message from a proper one.
    ch.send_event("progress", Json(from + std::to_string(m.args["i"].get<int>())));
    if (from == "old")
      respond_to_invoke(m.resolver, fail("the old page's fetch failed"));
    else
      respond_to_invoke(m.resolver, Json(from + std::to_string(m.args["i"].get<int>())));
  };
  // The old page's calls end first, so anything of theirs that got through
  // would come before the new page's own answers.
  for (int i = 0; i < n; ++i) answer(calls[i], "old");
  for (int i = n; i < 2 * n; ++i) answer(calls[i], "new");

  Json got = w.eval("const results = await Promise.all(window.calls); return { results, seen: window.seen };");
  Json results = Json::array(), seen = Json::array();
  for (int i = 0; i < n; ++i) {
    results.push_back(Json{{"ok", "new" + std::to_string(i)}});
    seen.push_back("new" + std::to_string(i));
  }
  // A late error from the old page would settle the new call with the same id first and show up as
  // {error: ...} in place of {ok: "new0"}.
  EXPECT_EQ(got["results"], results);
  // Exact equality rejects stray "old" entries as well as missing, repeated or reordered ones.
  EXPECT_EQ(got["seen"], seen);
}

}  // namespace
}  // namespace tw::test
