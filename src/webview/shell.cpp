#include "webview/shell.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/json_limits.hpp"
#include "core/process.hpp"
#include "lib/updater.hpp"
#include "lib/invoke_key.hpp"
#include "webview/main_queue.hpp"
#include "webview/page_scripts.hpp"
#include "webview/plugin_set.hpp"

namespace tw::shell {

// One page load of a view: the shell's serial for it and the token its
// bridge drew, which every call it makes carries and every answer carries
// back, so that the page itself tells its answers from an earlier load's.
struct PageLoad {
  std::uint64_t serial = 0;
  std::string token;
};

// A weak reference to a web view that outlives it safely: replies and channel
// messages for a closed window are dropped.
struct ViewRef {
  GWeakRef weak;
  explicit ViewRef(WebKitWebView* view) { g_weak_ref_init(&weak, view); }
  ~ViewRef() { g_weak_ref_clear(&weak); }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;

  // The page load the view shows now (main thread only): call ids and
  // channel ids start again with every load, so whatever an earlier load
  // made is answered to that load or not at all.
  std::uint64_t page = 0;

  // What waits to be handed to the page, in the order it was sent (main
  // thread only; see call_in_page).
  struct Outgoing {
    const char* hook;
    std::uint64_t id;
    std::shared_ptr<const PageLoad> load;
    std::shared_ptr<const ByteBuffer> text;
    std::size_t offset = 0;
  };
  std::deque<Outgoing> outgoing;
  bool in_flight = false;
};

namespace {

constexpr const char* kHandlerName = "tarnwell";

std::string js_value(const Json& value) {
  // JSON text is a JavaScript expression; invalid UTF-8 becomes U+FFFD.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Everything the bridge hands a page (replies, their parts, channel
// messages) goes as JSON text in plain string arguments of a function call,
// one call at a time in the order sent, so no script the size of a reply is
// ever built or compiled. The page parses the text.
// Replies from kLargeReply on travel in parts of about kReplyPart bytes,
// none splitting a UTF-8 sequence, and take effect with their last part.
constexpr std::size_t kLargeReply = std::size_t{1} << 20;
constexpr std::size_t kReplyPart = std::size_t{8} << 20;

void pump(const std::shared_ptr<ViewRef>& ref);

// Main thread: one call of the page's hook `hook(id, text, last)`; the next
// one waits until the page has run it. The engine does not keep calls that
// carry large arguments in order with the others, so order is kept here, and
// only one part of a large reply is ever in flight. `text` is valid UTF-8
// without NUL bytes (JSON text, or a part of it).
void pump(const std::shared_ptr<ViewRef>& ref) {
  while (!ref->in_flight && !ref->outgoing.empty()) {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&ref->weak));
    if (!view) {
      ref->outgoing.clear();
      return;
    }
    ViewRef::Outgoing& next = ref->outgoing.front();
    if (next.load->serial != ref->page) {
      // Its page is gone.
      ref->outgoing.pop_front();
      g_object_unref(view);
      continue;
    }
    std::string_view rest = next.text->view().substr(next.offset);
    std::size_t n = rest.size();
    if (n >= kLargeReply) {
      n = std::min(n, kReplyPart);
      while (n < rest.size() && n > 0 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) --n;
    }
    bool last = n == rest.size();
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(next.id)));
    g_variant_builder_add(&args, "{sv}", "text", g_variant_new_take_string(g_strndup(rest.data(), n)));
    g_variant_builder_add(&args, "{sv}", "last", g_variant_new_double(last ? 1 : 0));
    g_variant_builder_add(&args, "{sv}", "page", g_variant_new_string(next.load->token.c_str()));
    std::string body = std::string("window.__TARNWELL_NATIVE__.") + next.hook + "(id, text, last, page);";
    next.offset += n;
    if (last) ref->outgoing.pop_front();
    ref->in_flight = true;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<ViewRef>> owner(static_cast<std::shared_ptr<ViewRef>*>(data));
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (v) g_object_unref(v);
          if (error) {
            std::cerr << "tarnwell: a reply or message could not reach its page: " << error->message << "\n";
            g_error_free(error);
          }
          (*owner)->in_flight = false;
          pump(*owner);
        },
        new std::shared_ptr<ViewRef>(ref));
    g_object_unref(view);
  }
}

// Main thread: queues `text` for the hook `hook` of the page `load`; nothing
// when the view shows another page by now.
void call_in_page(const std::shared_ptr<ViewRef>& ref, const std::shared_ptr<const PageLoad>& load,
                  const char* hook, std::uint64_t id, std::shared_ptr<const ByteBuffer> text) {
  if (load->serial != ref->page) return;
  ref->outgoing.push_back(ViewRef::Outgoing{hook, id, load, std::move(text), 0});
  pump(ref);
}

std::shared_ptr<const ByteBuffer> json_text(const Json& value) {
  auto b = std::make_shared<ByteBuffer>();
  b->append(js_value(value));
  return b;
}

using Load = std::shared_ptr<const PageLoad>;

// Any thread: settles call `id` of the page `load` with `reply`.
void settle(const std::shared_ptr<ViewRef>& ref, const Load& load, std::uint64_t id, Reply reply) {
  if (!reply) {
    post_to_main([ref, load, id, text = json_text(Json(reply.error()))] {
      call_in_page(ref, load, "reject", id, text);
    });
    return;
  }
  std::shared_ptr<const ByteBuffer> text = std::make_shared<ByteBuffer>(reply->take_text());
  post_to_main([ref, load, id, text] { call_in_page(ref, load, "resolve", id, text); });
}

Resolver resolver_for(const std::shared_ptr<ViewRef>& ref, const Load& load, std::uint64_t id) {
  return [ref, load, id](Reply reply) { settle(ref, load, id, std::move(reply)); };
}

ChannelResolver channels_for(const std::shared_ptr<ViewRef>& ref, const Load& load) {
  return [ref, load](std::uint64_t channel_id) {
    return Channel(channel_id, [ref, load, channel_id](const Json& message) {
      post_to_main([ref, load, channel_id, text = json_text(message)] {
        call_in_page(ref, load, "deliver", channel_id, text);
      });
    });
  };
}

// The token a page's bridge drew for its load: short, plain ASCII.
bool valid_page_token(const std::string& token) {
  return !token.empty() && token.size() <= 64 &&
         std::all_of(token.begin(), token.end(), [](char c) { return g_ascii_isalnum(c) || c == '-'; });
}

// JSON text with every escape of a lone UTF-16 surrogate (U+D800 to U+DFFF
// without its partner) turned into the six characters of the escape itself,
// so that the text parses. The page's JSON writer escapes such code units;
// UTF-8 cannot hold them.
std::string escape_lone_surrogates(std::string_view text) {
  auto hex_at = [&](std::size_t i) -> std::optional<unsigned> {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      int d = g_ascii_xdigit_value(text[k]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
  };
  auto high = [](unsigned v) { return v >= 0xD800 && v <= 0xDBFF; };
  auto low = [](unsigned v) { return v >= 0xDC00 && v <= 0xDFFF; };
  std::string out;
  out.reserve(text.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out += c;
      ++i;
    } else if (c == '"') {
      in_string = false;
      out += c;
      ++i;
    } else if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      ++i;
    } else if (auto v = hex_at(i); v && high(*v)) {
      auto next = hex_at(i + 6);
      if (next && low(*next)) {
        out.append(text.substr(i, 12));
        i += 12;
      } else {
        out += "\\\\";
        out.append(text.substr(i + 1, 5));
        i += 6;
      }
    } else if (v && low(*v)) {
      out += "\\\\";
      out.append(text.substr(i + 1, 5));
      i += 6;
    } else {
      out.append(text.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, const std::string& body,
            const std::string& mime, const std::string& policy) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response's headers replace its content type: it goes in here too.
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Serves the embedded interface: exact path look-up, query and fragment
// ignored, "/" is the page. Main thread.
void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const App*>(data);
  const AppContext& ctx = app->context();
  std::string path;
  if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr)) {
    const char* host = g_uri_get_host(uri);
    if (host && g_ascii_strcasecmp(host, "localhost") == 0) path = g_uri_get_path(uri);
    g_uri_unref(uri);
  }
  if (path.empty() || path == "/") path = "/index.html";
  if (auto body = ctx.assets.get(path)) {
    finish(request, 200, "OK", *body, mime_type_for(path), ctx.policy_for_page(path));
  } else {
    finish(request, 404, "Not Found", "not found", "text/plain", ctx.config.csp);
  }
}

void open_external(const char* uri) {
  // Through GIO's default handler (never a shell); failures are only logged.
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::cerr << "tarnwell: cannot open link: " << (error ? error->message : "unknown error") << "\n";
          g_clear_error(&error);
        }
      },
      nullptr);
}

// Keeps every frame on the application scheme; user-initiated http(s)
// navigations go to the system browser instead.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  char* scheme = uri ? g_uri_parse_scheme(uri) : nullptr;
  std::string s = scheme ? scheme : "";
  g_free(scheme);
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && s == kAppScheme) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  bool by_user = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                 webkit_navigation_action_is_user_gesture(action);
  if ((s == "http" || s == "https") && by_user) open_external(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::string app_url(const std::string& page) {
  std::string p = page;
  while (!p.empty() && p.front() == '/') p.erase(0, 1);
  return std::string(kAppOrigin) + "/" + p;
}

std::filesystem::path config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::filesystem::path(x) / "tarnwell";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".config" / "tarnwell";
  return {};
}

// ---- Builder ----

Builder& Builder::plugin(Plugin plugin) {
  plugins_.add(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

Builder& Builder::plugin_access_check(PluginAccessCheck check) {
  plugins_.set_access_check(std::move(check));
  return *this;
}

Builder& Builder::replace_plugin(Plugin plugin) {
  plugins_.replace(std::move(plugin));
  return *this;
}

Builder& Builder::process_hooks(ProcessHooks hooks) {
  process_ = std::move(hooks);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(std::unique_ptr<AppContext> context) {
  if (!context) return fail("no application context");
  if (!gtk_init_check()) return fail("cannot initialise GTK: no display could be opened");
  std::unique_ptr<App> app(new App);
  app->key_ = key_;
  app->plugins_ = plugins_;
  // The shell's own plug-ins, beside the application's.
  for (Plugin p : {app_plugin(), window_plugin(), webview_plugin(), event_plugin()}) app->plugins_.add(std::move(p));
  app->invoke_ = invoke_;
  app->process_ = process_;
  app->context_ = std::move(context);
  app->plugins_.set_permissions(&app->context_->permissions);

  app->web_context_ = webkit_web_context_new();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
  webkit_web_context_register_uri_scheme(app->web_context_, kAppScheme, serve_app_scheme, app.get(), nullptr);

  // Web data (local storage, caches) persists between runs under the user's
  // data and cache folders.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "tarnwell", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "tarnwell", nullptr);
  app->network_session_ = webkit_network_session_new(data_dir, cache_dir);
  g_free(data_dir);
  g_free(cache_dir);
  return app;
}

// ---- App ----

App::~App() {
  windows_.clear();
  if (loop_) g_main_loop_unref(loop_);
  if (network_session_) g_object_unref(network_session_);
  if (web_context_) g_object_unref(web_context_);
}

void App::open_configured_windows() {
  for (const auto& w : context_->config.windows) open_window(w);
}

Window* App::open_window(const WindowConfig& config) {
  if (auto* existing = window(config.label)) return existing;
  auto w = std::unique_ptr<Window>(new Window(*this, config));
  Window* raw = w.get();
  windows_.emplace(config.label, std::move(w));
  return raw;
}

Window* App::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

void App::exit(int code) {
  if (process_.exit) {
    process_.exit(code);
    return;
  }
  windows_.clear();
  std::fflush(nullptr);
  // Without running static destructors: worker threads may still be busy.
  std::_Exit(code);
}

Status App::relaunch() {
  if (process_.relaunch) return process_.relaunch();
  std::filesystem::path program = updater::running_program();
  if (program.empty()) return fail("the program file is unknown");
  ProcessRequest request;
  request.argv = {program.string()};
  if (auto started = spawn_detached(request); !started) return started;
  exit(0);
  return {};
}

void App::window_closed(const std::string& label) {
  windows_.erase(label);
  if (windows_.empty() && loop_) g_main_loop_quit(loop_);
}

void App::run() {
  if (windows_.empty()) return;
  if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
}

// ---- Window ----

Window::Window(App& app, const WindowConfig& config) : app_(app), label_(config.label) {
  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, "script-message-received::tarnwell", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, kHandlerName, nullptr);

  // The bridge and the plug-ins' scripts reach the application's own pages
  // only: a foreign page never sees the key.
  const std::string allow = std::string(kAppScheme) + "://*/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(app_.key_));
  for (const auto& p : app_.plugins_.plugins())
    if (!p.page_script.empty()) add_script(p.page_script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context_, "network-session",
                                       app_.network_session_, "user-content-manager", content_, nullptr));
  g_object_ref_sink(view_);
  ref_ = std::make_shared<ViewRef>(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static std::uint64_t serial = 0;
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     ViewRef& ref = *static_cast<Window*>(self)->ref_;
                     ref.page = ++serial;
                     // What is still queued for the page that is gone stays unsent.
                     std::erase_if(ref.outgoing, [&](const ViewRef::Outgoing& o) { return o.load->serial != ref.page; });
                   }),
                   this);
  // Developer tools only in debug builds.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_),
#ifdef NDEBUG
                                              FALSE
#else
                                              TRUE
#endif
  );

  window_ = GTK_WINDOW(gtk_window_new());
  g_object_ref(window_);
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
  gtk_window_set_resizable(window_, config.resizable ? TRUE : FALSE);
  // GTK 4 derives a window's minimum size from its content. Placement (the
  // centring) is the display server's: GTK 4 offers no position call.
  gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(config.min_width),
                              static_cast<int>(config.min_height));
  gtk_window_set_child(window_, GTK_WIDGET(view_));
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer self) -> gboolean {
                     auto* w = static_cast<Window*>(self);
                     std::string label = w->label_;
                     App* app = &w->app_;
                     post_to_main([app, label] { app->window_closed(label); });
                     return TRUE;
                   }),
                   this);

  webkit_web_view_load_uri(view_, app_url(config.url).c_str());
  if (config.visible) gtk_window_present(window_);
}

void Window::present() { gtk_window_present(window_); }

Window::~Window() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_window_destroy(window_);
  g_object_unref(window_);
  g_object_unref(view_);
  g_object_unref(content_);
}

void Window::on_script_message(WebKitUserContentManager*, JSCValue* value, gpointer self) {
  char* json = jsc_value_to_json(value, 0);
  if (!json) return;
  std::string text = json;
  g_free(json);
  static_cast<Window*>(self)->handle_message(text);
}

std::uint64_t Window::page_serial() const { return ref_->page; }

void Window::handle_message(const std::string& text) {
  // The bridge's messages are flat; anything nested deep is not one of them.
  if (json_text_deeper_than(text)) return;
  Json message = Json::parse(text, nullptr, false);
  // A name holding a lone surrogate is still answered (as unknown).
  if (message.is_discarded()) message = Json::parse(escape_lone_surrogates(text), nullptr, false);
  if (!message.is_object()) return;
  // A message without this run's key or its page's token is dropped
  // without a reply.
  auto key = message.find("key");
  if (key == message.end() || !key->is_string() || !invoke_key_matches(app_.key_, key->get_ref<const std::string&>()))
    return;
  auto page = message.find("page");
  if (page == message.end() || !page->is_string() || !valid_page_token(page->get_ref<const std::string&>())) return;
  auto id = message.find("id");
  auto cmd = message.find("cmd");
  if (id == message.end() || !id->is_number_unsigned() || cmd == message.end() || !cmd->is_string()) return;
  std::uint64_t call_id = id->get<std::uint64_t>();
  std::string name = cmd->get<std::string>();
  auto load = std::make_shared<const PageLoad>(PageLoad{ref_->page, page->get<std::string>()});
  Resolver resolve = resolver_for(ref_, load, call_id);

  bool raw = message.value("raw", false);
  Json args = Json::object();
  if (auto a = message.find("args"); a != message.end() && a->is_string()) {
    // Copying or printing a value recurses per level: refuse deep ones first.
    if (json_text_deeper_than(a->get_ref<const std::string&>())) {
      resolve(fail("invalid arguments for command " + name + ": " + too_deep_text()));
      return;
    }
    args = Json::parse(a->get_ref<const std::string&>(), nullptr, false);
    if (args.is_discarded()) {
      resolve(fail("invalid arguments for command " + name));
      return;
    }
  }

  if (auto call = parse_plugin_call(name)) {
    call->args = std::move(args);
    call->window_label = label_;
    call->webview_label = label_;  // one web view per window, named like it
    const char* page = webkit_web_view_get_uri(view_);
    call->origin = page ? page : "";
    call->channels = channels_for(ref_, load);
    call->app = &app_;
    app_.plugins_.call(*call, resolve);
    return;
  }

  CommandMessage command;
  command.name = name;
  command.args = std::move(args);
  command.raw_payload = raw;
  command.resolver = resolve;
  command.channels = channels_for(ref_, load);
  command.config_dir = config_dir();
  if (!app_.invoke_ || !app_.invoke_(std::move(command))) resolve(fail(not_found_message(name)));
}

}  // namespace tw::shell
