// The shell's plug-ins through the real page: application and window
// queries, Blueprint diff windows with events between windows, dialogs,
// opening addresses, exit and restart, and updates against a loopback HTTPS
// server.

#include <gtest/gtest.h>

#include <filesystem>

#include "app_window.hpp"
#include "lib/updater.hpp"
#include "support/https_server.hpp"
#include "support/minisign_keys.hpp"
#include "webview/plugin_set.hpp"

namespace tw::test {
namespace {

namespace fs = std::filesystem;

// Every toplevel GTK window that is a dialog of type T.
template <class Pred>
GtkWindow* find_toplevel(Pred pred) {
  // The list belongs to GTK and is not released here, while each item fetched from it carries a
  // reference that the loop drops again. The window returned is therefore borrowed: it stays valid
  // only as long as GTK keeps the toplevel. The walk stops at the first match, so a predicate that
  // returns false for each window visits them all, which the dialog test uses for counting and
  // collecting.
  GListModel* all = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(all) && !found; ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
    if (pred(w)) found = w;
    g_object_unref(w);
  }
  return found;
}

// The first dialog of `type` once it is on screen, as a person would see it.
GtkWindow* wait_for_dialog(GType type) {
  // Being mapped is part of the condition because a dialog is listed as a toplevel before it is on
  // screen. Each poll overwrites `found`, so after 30 seconds without a match the result is null
  // and callers must assert on it before use.
  GtkWindow* found = nullptr;
  AppWindow::spin_until(
      [&] {
        found = find_toplevel([&](GtkWindow* w) {
          return G_TYPE_CHECK_INSTANCE_TYPE(w, type) && gtk_widget_get_mapped(GTK_WIDGET(w));
        });
        return found != nullptr;
      },
      30s);
  return found;
}

// The folder a file chooser shows, or "" while it has none yet.
std::string shown_folder(GtkWindow* chooser) {
  // The file chooser interface is deprecated in GTK 4, so the warnings are silenced just around
  // the call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GFile* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!folder) return "";
  // A folder without a local path gives null here, which also becomes "". Both the path and the
  // GFile are owned by this function and released before it returns.
  char* path = g_file_get_path(folder);
  std::string out = path ? path : "";
  g_free(path);
  g_object_unref(folder);
  return out;
}

// Uses the shared window, so the lists of windows and webviews below hold only "main" as long as
// no other test leaves a second window open in it.
TEST(ShellPlugins, ApplicationAndWindowQueries) {
  AppWindow& w = AppWindow::shared();
  // `call` turns a rejection into an object with an `error` member, so a query that is meant to
  // fail, such as the title of "nope", does not end the script and lose the other answers.
  Json got = w.eval(R"JS(
    const call = (n, a) => window.__TARNWELL__.invoke(n, a || {}).then((v) => v, (e) => ({ error: String(e) }));
    return {
      version: await call("plugin:app|version"),
      name: await call("plugin:app|name"),
      identifier: await call("plugin:app|identifier"),
      shell: await call("plugin:app|shell_version"),
      windows: await call("plugin:window|get_all_windows"),
      title: await call("plugin:window|title", { label: "main" }),
      visible: await call("plugin:window|is_visible", { label: "main" }),
      resizable: await call("plugin:window|is_resizable"),
      size: await call("plugin:window|inner_size", { label: "main" }),
      scale: await call("plugin:window|scale_factor"),
      monitors: await call("plugin:window|available_monitors"),
      missing: await call("plugin:window|title", { label: "nope" }),
      webviews: await call("plugin:webview|get_all_webviews"),
      focus: await call("plugin:window|set_focus", { label: "main" }),
      devtools: await call("plugin:webview|internal_toggle_devtools"),
    };)JS");
  EXPECT_EQ(got["version"], "0.1.0");
  EXPECT_EQ(got["name"], "Tarnwell");
  EXPECT_EQ(got["identifier"], "org.tarnwell.desktop");
  EXPECT_EQ(got["shell"], "0.1.0");
  EXPECT_EQ(got["windows"], Json::array({"main"}));
  EXPECT_EQ(got["title"], "Tarnwell - AI Code Review");
  EXPECT_EQ(got["visible"], true);
  EXPECT_EQ(got["resizable"], true);
  EXPECT_GE(got["size"]["width"].get<int>(), 1000);
  EXPECT_GE(got["size"]["height"].get<int>(), 600);
  EXPECT_EQ(got["scale"], 1);
  ASSERT_TRUE(got["monitors"].is_array());
  ASSERT_FALSE(got["monitors"].empty());
  // Compared without key order: the page's objects go through WebKit's
  // conversion, which does not keep it.
  auto unordered = [](const Json& v) { return nlohmann::json::parse(v.dump()); };
  // This ties the test to its screen: the first monitor must be 1600 by 1000. nlohmann::json keeps
  // its keys sorted, so parsing the dump again makes both sides comparable whatever order the page
  // gave.
  EXPECT_EQ(unordered(got["monitors"][0]["size"]), nlohmann::json({{"width", 1600}, {"height", 1000}}));
  EXPECT_EQ(got["missing"], Json({{"error", "window not found"}}));
  EXPECT_EQ(unordered(got["webviews"]), nlohmann::json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(got["focus"], nullptr);
#ifdef NDEBUG
  // Checked only when NDEBUG is defined; in other builds the command is still called, but its
  // answer is left open.
  EXPECT_EQ(got["devtools"], Json({{"error", "developer tools are available only in debug builds"}}));
#endif
}

// Has a window of its own because it opens a second one and then compares the complete list of
// windows.
TEST(ShellPlugins, BlueprintDiffWindowOpensFocusesAndExchangesEvents) {
  AppWindow w;
  const std::string label = "blueprint-diff-1k3x9z";
  // Each refusal has a single cause. "settings" comes with an address of the application, so the
  // label is at fault; the two foreign addresses come with labels that start with
  // "blueprint-diff-", so the address is at fault.
  Json opened = w.eval(R"JS(
    const call = (n, a) => window.__TARNWELL__.invoke(n, a || {}).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    return {
      first: await call("plugin:webview|create_webview_window",
        { options: { label: ")JS" + label + R"JS(", url: "index.html?window=blueprint-diff&x=1", title: "Blueprint" } }),
      otherLabel: await call("plugin:webview|create_webview_window", { options: { label: "settings", url: "index.html" } }),
      foreignUrl: await call("plugin:webview|create_webview_window",
        { options: { label: "blueprint-diff-zz", url: "https://example.com/" } }),
      fileUrl: await call("plugin:webview|create_webview_window",
        { options: { label: "blueprint-diff-zy", url: "file:///etc/passwd" } }),
    };)JS");
  EXPECT_EQ(opened["first"], Json({{"ok", nullptr}}));
  EXPECT_NE(opened["otherLabel"]["error"].get<std::string>().find("only Blueprint diff windows"), std::string::npos);
  EXPECT_EQ(opened["foreignUrl"],
            Json({{"error", "a window can only show pages of the application: https://example.com/"}}));
  EXPECT_EQ(opened["fileUrl"], Json({{"error", "a window can only show pages of the application: file:///etc/passwd"}}));

  // Looks the window up on the program's side, which shows that the page's call made a real window
  // under that label and not just a successful answer.
  shell::Window* bp = w.app().window(label);
  ASSERT_NE(bp, nullptr);
  AppWindow::wait_for_page(*bp);
  Json page = AppWindow::eval_in(*bp, "return { href: location.href, title: document.title };");
  // The relative address given by the main page is resolved against the application's own origin,
  // with its query kept.
  EXPECT_EQ(page["href"], "tarnwell://localhost/index.html?window=blueprint-diff&x=1");
  EXPECT_STREQ(gtk_window_get_title(bp->gtk_window()), "Blueprint");

  // The Blueprint window listens; the main window sends to it alone, then to
  // every window.
  AppWindow::eval_in(*bp, R"JS(
    window.got = [];
    const ch = window.__TARNWELL__.channel((m) => window.got.push(m));
    window.listenId = await window.__TARNWELL__.invoke("plugin:event|listen",
      { event: "blueprint:compare", target: { kind: "Any" }, handler: ch });
    return true;)JS");
  // The main page starts listening for blueprint:ready before the Blueprint page sends it in the
  // next script; otherwise the event could pass unseen. The payload numbers tell the sends apart:
  // 1 goes to the Blueprint window, 2 to "main" and 3 to every window, so the Blueprint page
  // should collect 1 and 3.
  Json main_side = w.eval(R"JS(
    window.got = [];
    const ch = window.__TARNWELL__.channel((m) => window.got.push(m));
    await window.__TARNWELL__.invoke("plugin:event|listen", { event: "blueprint:ready", handler: ch });
    const call = (n, a) => window.__TARNWELL__.invoke(n, a).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    return {
      to: await call("plugin:event|emit_to", { target: { kind: "WebviewWindow", label: ")JS" + label + R"JS(" },
                                               event: "blueprint:compare", payload: { n: 1 } }),
      toOther: await call("plugin:event|emit_to", { target: "main", event: "blueprint:compare", payload: { n: 2 } }),
      all: await call("plugin:event|emit", { event: "blueprint:compare", payload: { n: 3 } }),
      badName: await call("plugin:event|emit", { event: "has space", payload: null }),
      again: await call("plugin:webview|create_webview_window", { options: { label: ")JS" + label + R"JS(" } }),
      windows: await call("plugin:window|get_all_windows", {}),
    };)JS");
  EXPECT_EQ(main_side["to"], Json({{"ok", nullptr}}));
  EXPECT_EQ(main_side["all"], Json({{"ok", nullptr}}));
  EXPECT_NE(main_side["badName"]["error"].get<std::string>().find("Event name"), std::string::npos);
  EXPECT_EQ(main_side["again"], Json({{"ok", nullptr}})) << "an open label is focused, not opened twice";
  // Still two entries after the repeated create call, so the second request for the same label
  // added no window.
  EXPECT_EQ(main_side["windows"]["ok"], Json::array({label, "main"}));

  // Waits for both expected events before it unsubscribes, since unlisten could otherwise cut off
  // the one with payload 3. It also subscribes to the marker before returning, so the marker the
  // main page sends next has a listener.
  Json bp_side = AppWindow::eval_in(*bp, R"JS(
    const end = Date.now() + 30000;
    while (window.got.length < 2 && Date.now() < end) await new Promise(r => setTimeout(r, 20));
    const focus = await window.__TARNWELL__.invoke("plugin:window|set_focus", {}).then((v) => v, (e) => String(e));
    const focusMain = await window.__TARNWELL__.invoke("plugin:window|set_focus", { label: "main" }).then((v) => v, (e) => String(e));
    await window.__TARNWELL__.invoke("plugin:event|emit", { event: "blueprint:ready", payload: { from: "bp" } });
    await window.__TARNWELL__.invoke("plugin:event|unlisten", { event: "blueprint:compare", eventId: window.listenId });
    // Events reach a window in the order they are sent: once this marker
    // (sent after the next compare) is in, a compare still listened to would
    // be in as well.
    window.marks = [];
    const mark = window.__TARNWELL__.channel((m) => window.marks.push(m));
    await window.__TARNWELL__.invoke("plugin:event|listen", { event: "blueprint:mark", target: { kind: "Any" }, handler: mark });
    return { got: window.got, focus, focusMain };)JS", 60s);
  EXPECT_EQ(bp_side["focus"], nullptr);
  EXPECT_EQ(bp_side["focusMain"], nullptr);
  // Stops here on a wrong count because the next lines index entries 0 and 1. A third entry would
  // mean that the event addressed to "main" had leaked into this window.
  ASSERT_EQ(bp_side["got"].size(), 2u) << bp_side.dump();
  EXPECT_EQ(bp_side["got"][0]["event"], "blueprint:compare");
  EXPECT_EQ(bp_side["got"][0]["payload"], Json({{"n", 1}}));
  // Payload 3 directly after 1: the one numbered 2 was addressed to the other window, although
  // this listener asked for target "Any".
  EXPECT_EQ(bp_side["got"][1]["payload"], Json({{"n", 3}}));

  // First waits for blueprint:ready, then sends the compare that nobody should receive, and the
  // marker after it. Swapping the two sends would let the marker arrive before a wrongly delivered
  // compare, and the check that follows would miss it.
  Json main_got = w.eval(R"JS(
    const end = Date.now() + 30000;
    while (window.got.length < 1 && Date.now() < end) await new Promise(r => setTimeout(r, 20));
    await window.__TARNWELL__.invoke("plugin:event|emit", { event: "blueprint:compare", payload: { n: 4 } });
    await window.__TARNWELL__.invoke("plugin:event|emit", { event: "blueprint:mark", payload: null });
    return window.got;)JS", 60s);
  ASSERT_EQ(main_got.size(), 1u);
  EXPECT_EQ(main_got[0]["payload"], Json({{"from", "bp"}}));
  // Waiting for the marker replaces a fixed delay as proof that nothing more is coming. `got` must
  // still hold the 2 earlier events, without payload 4.
  Json after = AppWindow::eval_in(*bp, R"JS(
    const end = Date.now() + 30000;
    while (window.marks.length < 1 && Date.now() < end) await new Promise(r => setTimeout(r, 20));
    return { marks: window.marks.length, got: window.got.length };)JS", 60s);
  ASSERT_EQ(after["marks"], 1) << "the marker sent after the last compare arrives";
  EXPECT_EQ(after["got"], 2) << "nothing arrives after unlisten";
}

// All three kinds of dialog are answered from this test through GTK, while the page holds the
// promises of its calls.
TEST(ShellPlugins, SaveOpenAndMessageDialogs) {
  TempDir dir;
  AppWindow w;
  // The promise is kept in window.saved and the script returns at once. Awaiting it here would
  // hang, because the answer depends on the dialog response given further down. Dumping the path
  // as JSON makes it a quoted script string with its special characters escaped.
  w.eval(R"JS(
    window.saved = window.__TARNWELL__.invoke("plugin:dialog|save",
      { options: { title: "Export review", defaultPath: )JS" + Json((dir.path() / "review.md").string()).dump() + R"JS(,
                   filters: [{ name: "Markdown", extensions: ["md"] }] } });
    return true;)JS");
  GtkWindow* save = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(save, nullptr);
  EXPECT_STREQ(gtk_window_get_title(save), "Export review");
  // The dialog must belong to the window whose page asked for it, so that the desktop keeps it
  // above that window.
  EXPECT_EQ(gtk_window_get_transient_for(save), w.main().gtk_window());
  // The chooser settles on its start folder asynchronously and ignores
  // "Save" until it has: wait for it as a person would before answering.
  ASSERT_TRUE(AppWindow::spin_until([&] { return shown_folder(save) == dir.path().string(); }, 30s))
      << "shows " << shown_folder(save);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(save), GTK_RESPONSE_ACCEPT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_EQ(w.eval("return await window.saved;"), (dir.path() / "review.md").string());

  // Same pattern as for saving: store the promise, answer the dialog, then await the result.
  w.eval(R"JS(
    window.chosen = window.__TARNWELL__.invoke("plugin:dialog|open", { options: { directory: true } });
    return true;)JS");
  GtkWindow* open = wait_for_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(open, nullptr);
  // The action shows that `directory: true` reached the chooser, and it also tells this dialog
  // from the save dialog, which has the same GTK type.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(open)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_EQ(w.eval("return await window.chosen;"), nullptr) << "a cancelled dialog answers null";

  // alert() becomes the message dialog and does not wait for it.
  w.eval(R"JS(
    window.alert("Could not open <b>repo</b>");
    window.told = window.__TARNWELL__.invoke("plugin:dialog|message", { message: "Second", kind: "error" });
    return true;)JS");
  // Two message dialogs are on their way and this may find either one. It only shows that one is
  // up; the wait below makes sure of both.
  GtkWindow* first = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(first, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  auto text_of = [](GtkWindow* d) {
    // g_object_get hands out a copy of the string, so it is freed after being copied into `s`.
    char* t = nullptr;
    g_object_get(d, "text", &t, nullptr);
    std::string s = t ? t : "";
    g_free(t);
    return s;
  };
  // The predicate returns false on purpose so that the walk does not stop at the first dialog. `n`
  // starts again at 0 in each poll; otherwise one dialog seen twice would count as two.
  ASSERT_TRUE(AppWindow::spin_until([&] {
    int n = 0;
    find_toplevel([&](GtkWindow* x) { n += GTK_IS_MESSAGE_DIALOG(x); return false; });
    return n == 2;
  }, 30s));
  std::vector<std::string> texts;
  find_toplevel([&](GtkWindow* x) {
    if (GTK_IS_MESSAGE_DIALOG(x)) texts.push_back(text_of(x));
    return false;
  });
  // Sorted because the test does not depend on the order in which GTK lists its toplevels. The
  // tags in the first text must come back exactly as the page wrote them.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Could not open <b>repo</b>", "Second"}));
  // Picked by its text because window.told waits for this dialog alone. Answering the one from
  // alert() would leave the await below without a result.
  GtkWindow* second = find_toplevel([&](GtkWindow* x) { return GTK_IS_MESSAGE_DIALOG(x) && text_of(x) == "Second"; });
  ASSERT_NE(second, nullptr);
  gtk_dialog_response(GTK_DIALOG(second), GTK_RESPONSE_OK);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_EQ(w.eval("return await window.told;"), nullptr);
}

// A message of megabytes (a command's error) shows its beginning and says
// that it was cut; the program answers while it is open.
TEST(ShellPlugins, LongMessageIsCutAndTheProgramAnswers) {
  AppWindow& w = AppWindow::shared();
  // The message is 10 characters repeated 1 << 20 times, so 10485760, the number quoted in the
  // notice below. The promise is stored and not awaited, and the version query that follows must
  // be answered although the dialog has not been closed.
  Json quick = w.eval(R"JS(
    window.long = window.__TARNWELL__.invoke("plugin:dialog|message",
      { message: "0123456789".repeat(1 << 20), title: "T".repeat(1 << 20) });
    return await window.__TARNWELL__.invoke("plugin:app|version", {});)JS");
  EXPECT_EQ(quick, "0.1.0");
  GtkWindow* dialog = wait_for_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // 150 rounds of 10 characters make the 1500 that are kept.
  std::string ten;
  for (int i = 0; i < 150; ++i) ten += "0123456789";
  char* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  EXPECT_EQ(std::string(text ? text : ""),
            ten + "\n\n(The message was cut: the first 1500 of its 10485760 characters are shown.)");
  g_free(text);
  // The title has a limit of its own: 200 characters and an ellipsis, without the notice about the
  // count.
  EXPECT_EQ(std::string(gtk_window_get_title(dialog)), std::string(200, 'T') + "…");
  // Asked again now that the dialog is known to be on screen, which the first query could not be
  // sure of.
  EXPECT_EQ(w.eval(R"JS(return await window.__TARNWELL__.invoke("plugin:app|name", {});)JS"), "Tarnwell");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_EQ(w.eval("return await window.long;"), nullptr);
}

TEST(ShellPlugins, ShellOpenOnlyTakesWebMailAndPhoneAddresses) {
  AppWindow& w = AppWindow::shared();
  // `extra` is merged into the arguments, so the `with` case differs from an accepted call only by
  // naming a program. Its address is an allowed one, which leaves `with` as the sole reason for
  // the refusal.
  Json got = w.eval(R"JS(
    const open = (path, extra) => window.__TARNWELL__.invoke("plugin:shell|open", Object.assign({ path }, extra || {}))
      .then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    return {
      file: await open("/etc/passwd"),
      fileUrl: await open("file:///etc/passwd"),
      js: await open("javascript:alert(1)"),
      with: await open("https://example.com/", { with: "firefox" }),
      web: await open("https://example.com/docs"),
    };)JS");
  EXPECT_EQ(got["file"], Json({{"error", "Not allowed to open /etc/passwd: only mailto:, tel:, http:// and https:// "
                                         "addresses can be opened"}}));
  // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test. It
  // leaves the rest of the message open here and in the other checks of this form.
  EXPECT_EQ(got["fileUrl"]["error"].get<std::string>().rfind("Not allowed to open file:///etc/passwd", 0), 0u);
  EXPECT_EQ(got["js"]["error"].get<std::string>().rfind("Not allowed to open", 0), 0u);
  EXPECT_EQ(got["with"], Json({{"error", "Addresses are opened only with the desktop's default handler"}}));
  // An allowed address reaches the desktop's handler, which the test
  // machine may not have.
  if (got["web"].contains("error"))
    EXPECT_EQ(got["web"]["error"].get<std::string>().rfind("Failed to open https://example.com/docs: ", 0), 0u);
  else
    EXPECT_EQ(got["web"], Json({{"ok", nullptr}}));
}

// The hooks stand in for ending and relaunching the process, so the test survives both commands
// and can look at what was asked for.
TEST(ShellPlugins, ExitAndRestartGoThroughTheApplication) {
  // Declared before the window because the hooks write to it by reference and must not outlive it.
  std::vector<std::string> log;
  AppWindow::Options options;
  options.process_hooks.exit = [&](int code) { log.push_back("exit " + std::to_string(code)); };
  options.process_hooks.relaunch = [&]() -> Status {
    log.push_back("relaunch");
    return {};
  };
  AppWindow w(options);
  // The second call is made only after the first has answered, which fixes the order of the two
  // log entries. The page gets an answer to exit at all because the hook returns instead of ending
  // the process.
  Json got = w.eval(R"JS(
    const a = await window.__TARNWELL__.invoke("plugin:process|exit", { code: 3 });
    const b = await window.__TARNWELL__.invoke("plugin:process|restart", {});
    return [a, b];)JS");
  EXPECT_EQ(got, Json::array({nullptr, nullptr}));
  EXPECT_EQ(log, (std::vector<std::string>{"exit 3", "relaunch"}));
}

// Gives each update test a program file in a temporary folder, a signing key pair and a loopback
// server. The tests create their window as a local, so it is destroyed before these members, which
// its updater settings refer to.
struct PageUpdate : ::testing::Test {
  TempDir install_dir;
  MinisignKeys keys;
  HttpsServer server;
  // Initialised from install_dir, so it has to stay declared after it.
  fs::path program = install_dir.path() / "tarnwell";
  const std::string old_program = "old program\n";
  // 12 characters plus 200000, so 200012 bytes: the length the download events must report.
  const std::string new_program = "new program " + std::string(200000, 'n');

  // Every test starts with the old program in place and executable, so a failed update can be
  // recognised by its unchanged content.
  void SetUp() override {
    write_whole_file(program, old_program);
    fs::permissions(program, fs::perms(0755));
  }

  // Points the updater at the loopback server, the server's own certificate authority and the
  // temporary program. The key is taken by value because the function stored here runs after this
  // call has returned; `this` is kept too, so the fixture must outlive the window.
  AppWindow::Options options(std::string pubkey) {
    AppWindow::Options o;
    o.updater_adjust = [this, pubkey](updater::Settings& s) {
      s.endpoints = {server.base_url() + "/latest.json"};
      s.ca_file = server.ca_file();
      s.program = program;
      s.pubkey = pubkey;
    };
    return o;
  }

  // `data` signed by `signer` as the release 0.3.0 of this platform.
  static std::string release(const MinisignKeys& signer, const std::string& data) {
    // The text signed along with the data names the same version and platform that publish()
    // writes into the manifest. A change to one has to be made in the other.
    return signer.sign(data, false, "tarnwell version=0.3.0 platform=" + updater::current_target());
  }

  // Sets both the manifest and the package, and may be called again to replace them while a window
  // is open. The package is always new_program, whatever the signature, so a test chooses between
  // a good and a bad update through the argument alone.
  void publish(const std::string& signature) {
    // The platform entry is keyed by the target the test was built for, so the manifest offers an
    // update on whichever machine runs it.
    Json manifest = {{"version", "0.3.0"},
                     {"notes", "New graph view"},
                     {"pub_date", "2026-12-10T08:00:00Z"},
                     {"platforms",
                      {{updater::current_target(),
                        {{"signature", base64_of(signature)}, {"url", server.base_url() + "/tarnwell-0.3.0"}}}}}};
    server.set("/latest.json", HttpsResponse{200, manifest.dump(), {}, std::nullopt});
    server.set("/tarnwell-0.3.0", HttpsResponse{200, new_program, {}, std::nullopt});
  }

  // The `rid` from the check is what links the install to the update found. The script needs an
  // update to be offered: a null answer would fail at update.rid. The chunk lengths are added up
  // so that the test can compare them with the package size without knowing how the transfer was
  // split.
  static constexpr const char* kUpdate = R"JS(
    const update = await window.__TARNWELL__.invoke("plugin:updater|check", {});
    const events = [];
    const ch = window.__TARNWELL__.channel((m) => events.push(m));
    const installed = await window.__TARNWELL__.invoke("plugin:updater|download_and_install",
      { rid: update.rid, onEvent: ch }).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    const total = events.filter((e) => e.event === "Progress").reduce((n, e) => n + e.data.chunkLength, 0);
    return { update, installed, first: events[0], last: events[events.length - 1], total };)JS";
};

TEST_F(PageUpdate, SignedUpdateInstallsFromThePage) {
  publish(release(keys, new_program));
  // The public half of the pair that signed the package, so the signature should verify.
  AppWindow w(options(keys.public_key_base64()));
  Json got = w.eval(kUpdate, 30s);
  EXPECT_EQ(got["update"]["version"], "0.3.0");
  EXPECT_EQ(got["update"]["currentVersion"], "0.1.0");
  EXPECT_EQ(got["update"]["body"], "New graph view");
  EXPECT_EQ(got["update"]["date"], "2026-12-10T08:00:00Z");
  EXPECT_EQ(got["installed"], Json({{"ok", nullptr}}));
  EXPECT_EQ(got["first"]["event"], "Started");
  EXPECT_EQ(got["first"]["data"], Json({{"contentLength", new_program.size()}}));
  EXPECT_EQ(got["last"]["event"], "Finished");
  // The chunks add up to the announced 200012 bytes, so no progress was dropped or reported twice.
  EXPECT_EQ(got["total"], new_program.size());
  // The answers to the page alone would not show that the file on disk was replaced.
  EXPECT_EQ(read_whole_file(program), new_program);
}

TEST_F(PageUpdate, BadSignatureLeavesTheProgram) {
  // A second, unrelated key pair signs the package. Manifest and data are otherwise those of the
  // good update, so the refusal can only come from the key.
  MinisignKeys stranger;
  publish(release(stranger, new_program));
  AppWindow w(options(keys.public_key_base64()));
  Json got = w.eval(kUpdate, 30s);
  ASSERT_TRUE(got["installed"].contains("error")) << got.dump();
  EXPECT_EQ(got["installed"]["error"].get<std::string>().rfind("The update's signature is invalid: ", 0), 0u);
  // The download itself succeeds here, so this shows that a package failing the signature check
  // does not reach the program file.
  EXPECT_EQ(read_whole_file(program), old_program);
  // This window has made a single check, and 99 stands for an id it was never given. The answer
  // differs from the one for a known update that has no downloaded package.
  Json none = w.eval(R"JS(
    return await window.__TARNWELL__.invoke("plugin:updater|install", { rid: 99 }).then((v) => v, (e) => String(e));)JS");
  EXPECT_EQ(none, "No update with this resource id: check for an update first");
}

// A downloaded package is kept for its install only: once installed or
// refused it is gone, and a newer download replaces an older one.
TEST_F(PageUpdate, PackagesGoOnceInstalledOrRefused) {
  MinisignKeys stranger;
  publish(release(stranger, new_program));
  AppWindow w(options(keys.public_key_base64()));
  // Every check hands out a `rid` of its own. The first is refused and then tried again with a
  // plain install; the next two are downloaded one after the other, and the older one is then
  // asked to install.
  Json got = w.eval(R"JS(
    const call = (n, a) => window.__TARNWELL__.invoke(n, a).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    const refused = (await call("plugin:updater|check", {})).ok.rid;
    const first = await call("plugin:updater|download_and_install", { rid: refused });
    const after_refusal = await call("plugin:updater|install", { rid: refused });
    const older = (await call("plugin:updater|check", {})).ok.rid;
    await call("plugin:updater|download", { rid: older });
    const newer = (await call("plugin:updater|check", {})).ok.rid;
    await call("plugin:updater|download", { rid: newer });
    const replaced = await call("plugin:updater|install", { rid: older });
    return { first, after_refusal, replaced };)JS", 60s);
  EXPECT_EQ(got["first"]["error"].get<std::string>().rfind("The update's signature is invalid: ", 0), 0u)
      << got.dump();
  // This message, and not the one about an unknown resource id, shows that the update is still
  // known and just its package is gone.
  const Json not_downloaded = {{"error", "The update has not been downloaded yet"}};
  EXPECT_EQ(got["after_refusal"], not_downloaded) << "the refused package is not kept";
  EXPECT_EQ(got["replaced"], not_downloaded) << "only the latest download is kept";
  EXPECT_EQ(read_whole_file(program), old_program);

  // Installed from a download, then gone too.
  publish(release(keys, new_program));
  // The same window now finds the update signed with the right key. Download and install run as
  // separate commands here, and the second install must fail because the first one used up the
  // package.
  Json done = w.eval(R"JS(
    const call = (n, a) => window.__TARNWELL__.invoke(n, a).then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
    const rid = (await call("plugin:updater|check", {})).ok.rid;
    const fetched = await call("plugin:updater|download", { rid });
    const installed = await call("plugin:updater|install", { rid });
    const again = await call("plugin:updater|install", { rid });
    return { fetched, installed, again };)JS", 60s);
  EXPECT_EQ(done["fetched"], Json({{"ok", nullptr}}));
  EXPECT_EQ(done["installed"], Json({{"ok", nullptr}}));
  EXPECT_EQ(done["again"], not_downloaded);
  // The refused repeat must also leave the newly installed program as it is.
  EXPECT_EQ(read_whole_file(program), new_program);
}

TEST_F(PageUpdate, NoUpdateAnswersNull) {
  // Offers 0.1.0, the version the application reports for itself, so there is nothing newer to
  // install.
  Json manifest = {{"version", "0.1.0"}, {"platforms", Json::object()}};
  server.set("/latest.json", HttpsResponse{200, manifest.dump(), {}, std::nullopt});
  AppWindow w(options(keys.public_key_base64()));
  EXPECT_EQ(w.eval("return await window.__TARNWELL__.invoke('plugin:updater|check', {});", 30s), nullptr);
}

// Updates that must end with a clear answer, on one program: a manifest
// nested far too deep, a build without a usable key, and a download that
// keeps moving but far too slowly for its bound, after which the same update
// can be fetched again. A temporary file an ended install left beside the
// program is gone after the next one.
TEST_F(PageUpdate, FaultyUpdatesEndClearly) {
  // The settings function holds both variables by reference, and they are changed while the window
  // is open. The steps depend on it being run again for later commands: the key assigned further
  // down would otherwise never reach the updater.
  std::string pubkey;
  long grace = 1;
  AppWindow::Options o;
  o.updater_adjust = [&](updater::Settings& s) {
    s.endpoints = {server.base_url() + "/latest.json"};
    s.ca_file = server.ca_file();
    s.program = program;
    s.pubkey = pubkey;
    // One second, plus one for the package at 1 GiB/s.
    s.download_grace_seconds = grace;
    // The 200012 bytes need far less than a second at this rate, which counts as one. With a grace
    // of 1 this gives the 2 seconds in the message expected below, and with 120 it gives 121.
    s.download_floor_rate = std::size_t{1} << 30;
  };
  AppWindow w(o);
  auto page = [&](const std::string& body) { return w.eval(body, 60s); };
  // The error is passed on as it is, without String(), so these checks also require commands to
  // reject with a plain string.
  const char* check = R"JS(
    return await window.__TARNWELL__.invoke("plugin:updater|check", {})
      .then((v) => ({ ok: v }), (e) => ({ error: e }));)JS";
  const char* fetch = R"JS(
    const update = await window.__TARNWELL__.invoke("plugin:updater|check", {});
    return await window.__TARNWELL__.invoke("plugin:updater|download_and_install", { rid: update.rid })
      .then((v) => ({ ok: v }), (e) => ({ error: e }));)JS";

  Json deep = Json::object({{"version", "0.3.0"}, {"platforms", Json::object()}});
  std::string deep_text = deep.dump();
  // Inserted just before the closing brace, so the text stays well-formed JSON with one extra
  // member holding 100000 nested arrays. It is refused for its depth and not for its syntax.
  deep_text.insert(deep_text.size() - 1, ",\"unused\":" + std::string(100000, '[') + std::string(100000, ']'));
  ASSERT_GT(deep_text.size(), 200000u);
  server.set("/latest.json", HttpsResponse{200, deep_text, {}, std::nullopt});
  EXPECT_EQ(page(check), Json({{"error", "The update manifest is invalid: nested deeper than 256 levels"}}));

  // Puts a valid manifest and a correctly signed package in place, which leaves the missing key as
  // the only obstacle.
  publish(release(keys, new_program));
  EXPECT_EQ(page(fetch)["error"].get<std::string>().rfind(
                "The update cannot be installed: this build has no usable update public key", 0),
            0u);
  // The key is checked before any transfer, so a build that cannot verify a package does not fetch
  // it either.
  EXPECT_EQ(server.requests("/tarnwell-0.3.0"), 0) << "refused before downloading";

  // From here on the signature can be verified, so the next failure comes from the slow transfer.
  pubkey = keys.public_key_base64();
  // Plays the part of a temporary file from an install that was cut short. It lies in the
  // program's own folder and carries the program's name, and it is looked at again only after the
  // successful install.
  const fs::path stale = install_dir.path() / ".tarnwell.update-Ab12Cd";
  write_whole_file(stale, std::string(4096, 'p'));
  server.trickle("/tarnwell-0.3.0", 1024);  // about 10 KiB/s: it would take half a minute
  // Returns the `rid` together with the error because the retry uses the same update without
  // another check.
  Json slow = w.eval(R"JS(
    const update = await window.__TARNWELL__.invoke("plugin:updater|check", {});
    const first = await window.__TARNWELL__.invoke("plugin:updater|download", { rid: update.rid })
      .then((v) => ({ ok: v }), (e) => ({ error: e }));
    return { first, rid: update.rid };)JS", 60s);
  // Ends at the opening bracket because the detail after it is not fixed.
  const std::string bound = "Failed to download the update: the transfer did not finish within 2 seconds (";
  EXPECT_EQ(slow["first"]["error"].get<std::string>().rfind(bound, 0), 0u) << slow.dump();

  // The same update again (no longer busy), from a server that now answers
  // at once.
  server.trickle("/tarnwell-0.3.0", 0);
  // Raised so that a loaded machine does not run into the bound during the retry, which is meant
  // to succeed.
  grace = 120;
  // The number is pasted into the script from the earlier result. That it is still accepted shows
  // that a failed download neither uses up the update nor leaves it marked as being in progress.
  Json again = page(R"JS(
    return await window.__TARNWELL__.invoke("plugin:updater|download_and_install", { rid: )JS" +
                    slow["rid"].dump() + R"JS( }).then((v) => ({ ok: v }), (e) => ({ error: e }));)JS");
  EXPECT_EQ(again, Json({{"ok", nullptr}}));
  EXPECT_EQ(read_whole_file(program), new_program);
  EXPECT_FALSE(fs::exists(stale)) << "the ended install's file is removed";
}

}  // namespace
}  // namespace tw::test
