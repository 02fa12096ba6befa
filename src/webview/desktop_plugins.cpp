// The shell plug-in (opening addresses with the desktop's default handler),
// the dialog plug-in (messages, choosing files and folders) and the process
// plug-in (exit, restart), over GIO and GTK 4.

#include <gio/gio.h>

#include <memory>

#include "lib/plugin_rules.hpp"
#include "webview/page_scripts.hpp"
#include "webview/plugin_set.hpp"
#include "webview/shell.hpp"

namespace tw::shell {

// ---- shell ----

Plugin shell_plugin() {
  // Checks run from cheap to specific and each refusal resolves the call at once; only an address
  // that passes them all reaches GIO, whose callback gives the answer later.
  Plugin p;
  p.name = "shell";
  p.page_script = link_click_script();
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    if (call.command != "open") {
      resolve(unknown_plugin_command(call));
      return;
    }
    const std::string* path = text_arg(call.args, "path");
    if (!path) {
      resolve(fail("open needs the address to open as `path`"));
      return;
    }
    // text_arg found a path, so args is known to be an object here. The contains test must come
    // before the indexing, because a const JSON object may not be indexed by a missing key. An
    // explicit null counts as not given.
    if (call.args.contains("with") && !call.args["with"].is_null()) {
      resolve(fail("Addresses are opened only with the desktop's default handler"));
      return;
    }
    // The size is checked before the address itself, which also bounds the refusal below that
    // repeats the address in its text.
    if (path->size() > kMaxOpenAddress) {
      resolve(fail("Not allowed to open an address of " + std::to_string(path->size()) + " bytes: at most " +
                   std::to_string(kMaxOpenAddress) + " bytes can be opened"));
      return;
    }
    if (!may_open_address(*path)) {
      resolve(fail("Not allowed to open " + *path + ": only mailto:, tel:, http:// and https:// addresses can be opened"));
      return;
    }
    // GIO's default handler for the scheme; never a shell.
    auto* pending = new PluginResolver(std::move(resolve));
    // The launch finishes after this handler has returned, so the resolver and a copy of the
    // address live on the heap until the callback takes them over.
    auto* uri = new std::string(*path);
    g_app_info_launch_default_for_uri_async(
        path->c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          // Three owners are set up here, for the pair and for the two pointers in it, so that
          // everything is freed on both the success and the failure path.
          std::unique_ptr<std::pair<PluginResolver*, std::string*>> d(
              static_cast<std::pair<PluginResolver*, std::string*>*>(data));
          std::unique_ptr<PluginResolver> r(d->first);
          std::unique_ptr<std::string> u(d->second);
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(result, &error)) {
            (*r)(Json(nullptr));
          } else {
            std::string why = error ? error->message : "unknown error";
            g_clear_error(&error);
            (*r)(fail("Failed to open " + *u + ": " + why));
          }
        },
        new std::pair<PluginResolver*, std::string*>(pending, uri));
  };
  return p;
}

// ---- dialog ----

namespace {

// Null when the calling window no longer exists; the dialog then opens without a parent.
GtkWindow* parent_of(const PluginCall& call) {
  Window* w = call.app->window(call.window_label);
  return w ? w->gtk_window() : nullptr;
}

// What a dialog needs to answer its call. The signal connection owns it and deletes it through
// free_state, so the response handlers must not.
struct DialogState {
  PluginResolver resolve;
  bool multiple = false;
  // Set before resolving, so that a second response cannot answer the same call again.
  bool answered = false;
};

// Expects options.filters as an array of objects with a name and a list of extensions; entries of
// other types are skipped without an error.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  auto it = options.find("filters");
  if (it == options.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (auto* name = text_arg(f, "name")) gtk_file_filter_set_name(filter, name->c_str());
    bool any = false;
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array())
      for (const auto& e : *ext)
        if (e.is_string() && !e.get_ref<const std::string&>().empty()) {
          gtk_file_filter_add_suffix(filter, e.get_ref<const std::string&>().c_str());
          any = true;
        }
    // A filter left without a usable extension would match no file, so it is not offered.
    if (any)
      gtk_file_chooser_add_filter(chooser, filter);
    // The chooser holds its own reference to an added filter; this drops ours, and frees a filter
    // that was not added.
    g_object_unref(filter);
  }
}

// GIO gives null for a file without a local path, which becomes an empty string here. The returned
// characters are ours to free.
std::string path_of(GFile* file) {
  char* p = g_file_get_path(file);
  std::string out = p ? p : "";
  g_free(p);
  return out;
}

// Picks the folder, and when saving the file name, that the dialog starts with. An existing folder
// is opened itself. Otherwise the path is taken as a file: saving to /tmp/a/report.txt starts in
// /tmp/a, if that folder exists, with report.txt filled in, whether or not the file is there yet.
void set_start(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  if (default_path.empty()) return;
  GFile* file = g_file_new_for_path(default_path.c_str());
  GFileType type = g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr);
  if (type == G_FILE_TYPE_DIRECTORY) {
    gtk_file_chooser_set_current_folder(chooser, file, nullptr);
  } else {
    GFile* folder = g_file_get_parent(file);
    if (folder && g_file_query_file_type(folder, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY)
      gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
    if (folder) g_object_unref(folder);
    char* base = g_file_get_basename(file);
    if (saving && base) gtk_file_chooser_set_current_name(chooser, base);
    g_free(base);
  }
  g_object_unref(file);
}

// Answers with a path, with an array of paths when several may be chosen, or with null for any
// response other than accept. The answer is built before the dialog is destroyed, since the chosen
// files are read from it.
void on_file_response(GtkDialog* dialog, int response, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  if (!state->answered) {
    state->answered = true;
    Json answer(nullptr);
    if (response == GTK_RESPONSE_ACCEPT) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      // The shape follows the request, not the count: one file chosen with multiple set still
      // gives an array of one.
      if (state->multiple) {
        answer = Json::array();
        GListModel* files = gtk_file_chooser_get_files(chooser);
        for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
          // The list model hands out a new reference for each item, and the list itself is ours
          // too, so both are released.
          auto* f = G_FILE(g_list_model_get_item(files, i));
          answer.push_back(path_of(f));
          g_object_unref(f);
        }
        g_object_unref(files);
      } else if (GFile* f = gtk_file_chooser_get_file(chooser)) {
        answer = path_of(f);
        g_object_unref(f);
      }
    }
    state->resolve(answer);
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// Whichever way the message is closed, the answer is null: the page learns that it was dismissed,
// not how.
void on_message_response(GtkDialog* dialog, int, gpointer data) {
  auto* state = static_cast<DialogState*>(data);
  if (!state->answered) {
    state->answered = true;
    state->resolve(Json(nullptr));
  }
  gtk_window_destroy(GTK_WINDOW(dialog));
}

// GLib calls this when the signal closure goes away, which ties the state's life to the dialog's,
// also when the dialog is destroyed along with its parent.
void free_state(gpointer data, GClosure*) { delete static_cast<DialogState*>(data); }

void open_file_dialog(const PluginCall& call, PluginResolver resolve, bool saving) {
  const Json& o = object_arg(call.args, "options");
  // Saving chooses a single file, so directory and multiple are ignored there.
  bool directory = !saving && flag_arg(o, "directory").value_or(false);
  bool multiple = !saving && flag_arg(o, "multiple").value_or(false);
  GtkFileChooserAction action = saving      ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string* title = text_arg(o, "title");
  // The title given by the page comes first, then a default matching the action.
  std::string heading = title ? *title : saving ? "Save" : directory ? "Choose a Folder" : "Open";
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* dialog = gtk_file_chooser_dialog_new(heading.c_str(), parent_of(call), action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, saving ? "_Save" : "_Open",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  add_filters(chooser, o);
  if (auto* start = text_arg(o, "defaultPath")) set_start(chooser, *start, saving);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  // The resolver moves into the state, because the response arrives after this function has
  // returned.
  auto* state = new DialogState{std::move(resolve), multiple, false};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_file_response), state, free_state, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

void show_message(const PluginCall& call, PluginResolver resolve) {
  const std::string* message = text_arg(call.args, "message");
  const std::string* title = text_arg(call.args, "title");
  const std::string* kind = text_arg(call.args, "kind");
  const std::string* ok = text_arg(call.args, "okLabel");
  // Bounded before GTK sees them: layout of a text of megabytes would hold
  // the main thread, and every window with it, for minutes.
  const std::string text = shown_message(message ? *message : "");
  const std::string heading = shown_label(title ? *title : call.app->context().config.identity.product_name);
  const std::optional<std::string> button = ok ? std::optional<std::string>(shown_label(*ok)) : std::nullopt;
  // An absent or unknown kind keeps the information type.
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (kind && *kind == "warning") type = GTK_MESSAGE_WARNING;
  if (kind && *kind == "error") type = GTK_MESSAGE_ERROR;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The texts are shown as plain text, never as markup.
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(call), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             button ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", text.c_str());
  // With a label of its own the dialog was created without buttons, so exactly one button is shown
  // either way, and both answer with GTK_RESPONSE_OK.
  if (button) gtk_dialog_add_button(GTK_DIALOG(dialog), button->c_str(), GTK_RESPONSE_OK);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
  auto* state = new DialogState{std::move(resolve), false, false};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), state, free_state, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

Plugin dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  p.page_script = dialog_script();
  // Just one branch runs per call, so the resolver is moved at most once and is still whole for
  // the unknown command.
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    if (call.command == "message") {
      show_message(call, std::move(resolve));
    } else if (call.command == "open") {
      open_file_dialog(call, std::move(resolve), false);
    } else if (call.command == "save") {
      open_file_dialog(call, std::move(resolve), true);
    } else {
      resolve(unknown_plugin_command(call));
    }
  };
  return p;
}

// ---- process ----

Plugin process_plugin() {
  Plugin p;
  p.name = "process";
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    if (call.command == "exit") {
      auto code = number_arg(call.args, "code");
      // The range is tested on the double before the cast, as converting a value that does not fit
      // an int is undefined. A missing code, 300 or NaN gives 0, while 3.7 is cut to 3.
      int status = code && *code >= -255 && *code <= 255 ? static_cast<int>(*code) : 0;
      // The reply is handed over before the exit is requested, so that the page's call is answered
      // first.
      resolve(Json(nullptr));
      call.app->exit(status);
    } else if (call.command == "restart") {
      // A failed relaunch is reported to the page with its reason, and this branch does nothing
      // further.
      if (auto started = call.app->relaunch(); !started) {
        resolve(fail("Failed to restart the application: " + started.error()));
        return;
      }
      resolve(Json(nullptr));
    } else {
      resolve(unknown_plugin_command(call));
    }
  };
  return p;
}

}  // namespace tw::shell
