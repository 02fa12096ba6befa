// The shell's window and web-view plug-ins over GTK 4: queries of the
// application's windows, focusing, and opening Blueprint diff windows on
// pages of the embedded interface.

#include <cmath>
#include <map>

#include "lib/plugin_rules.hpp"
#include "webview/plugin_set.hpp"
#include "webview/shell.hpp"
#include "webview/x11_position.hpp"

namespace tw::shell {

namespace {

// Labels opened from a page must start with this prefix and go on past it. The refusal text in
// webview_plugin spells the prefix out again, so the two have to change together.
constexpr const char* kBlueprintPrefix = "blueprint-diff-";

// The window a call is about: its `label` argument, else the caller's own.
Window* target_window(const PluginCall& call) {
  // A label that names no open window gives null; it does not fall back to the caller's window.
  // Callers must test the result before using it.
  const std::string* label = text_arg(call.args, "label");
  return call.app->window(label ? *label : call.window_label);
}

// Sizes leave as whole numbers, rounded to the nearest with halves away from zero: a width of
// 1023.5 is sent as 1024.
Json size_json(double width, double height) { return Json{{"width", std::lround(width)}, {"height", std::lround(height)}}; }
Json position_json(double x, double y) { return Json{{"x", std::lround(x)}, {"y", std::lround(y)}}; }

// Null until the window is realized, since GTK creates the surface only then. Whatever needs the
// surface has to cope with its absence.
GdkSurface* surface_of(GtkWindow* w) {
  GtkNative* native = gtk_widget_get_native(GTK_WIDGET(w));
  return native ? gtk_native_get_surface(native) : nullptr;
}

// The widget scale factor is a whole number in GTK; it is widened to double so that the products
// below are rounded once, in size_json or position_json.
double scale_of(GtkWindow* w) { return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }

// The window's top-left corner on the screen, in logical pixels. GTK 4 has
// no position call; on X11 the server knows it.
std::optional<std::pair<int, int>> screen_position(GtkWindow* w) {
  int sx = 0, sy = 0;
  if (!x11_surface_origin(surface_of(w), &sx, &sy)) return std::nullopt;
  // The origin arrives in device pixels and is divided down to logical ones: 300 at scale 2 gives
  // 150. Callers that report device pixels multiply by the same scale again.
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
  return std::pair<int, int>{sx / scale, sy / scale};
}

// GDK gives the geometry in logical pixels, while the page receives device pixels: a monitor of
// 1920x1080 at scale 2 is reported as 3840x2160. GTK 4 has no call for the work area, so the full
// monitor area is sent in its place.
Json monitor_json(GdkMonitor* m) {
  GdkRectangle g{};
  gdk_monitor_get_geometry(m, &g);
  double s = gdk_monitor_get_scale_factor(m);
  const char* name = gdk_monitor_get_connector(m);
  // The connector name is preferred and the model is the substitute; when both are missing the
  // page gets a null name.
  if (!name) name = gdk_monitor_get_model(m);
  Json size = size_json(g.width * s, g.height * s);
  Json pos = position_json(g.x * s, g.y * s);
  return Json{{"name", name ? Json(name) : Json(nullptr)},
              {"size", size},
              {"position", pos},
              {"workArea", {{"position", pos}, {"size", size}}},
              {"scaleFactor", s}};
}

// The returned pointers are borrowed from the display's list and carry no reference of their own.
// Use them within the current call and don't store them, because a monitor that is unplugged
// leaves the list. Without a display the result is empty.
std::vector<GdkMonitor*> monitors() {
  std::vector<GdkMonitor*> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    // g_list_model_get_item hands over a new reference, which has to be released for each item or
    // the monitor would leak.
    auto* m = GDK_MONITOR(g_list_model_get_item(list, i));
    out.push_back(m);
    g_object_unref(m);  // the list keeps it
  }
  return out;
}

bool is_minimized(GtkWindow* w) {
  GdkSurface* s = surface_of(w);
  // The minimized state belongs to the toplevel surface, not to the widget. A window without a
  // surface yet counts as not minimized.
  return s && GDK_IS_TOPLEVEL(s) && (gdk_toplevel_get_state(GDK_TOPLEVEL(s)) & GDK_TOPLEVEL_STATE_MINIMIZED);
}

using WindowQuery = std::function<Reply(Window&, const PluginCall&)>;

Reply not_available(const PluginCall& call) {
  return fail(call.command + " is not available on this display");
}

// Maps a command name to the function that answers it. The table is built at the first call and
// shared afterwards. Each entry gets a window that window_plugin has already found, and returns
// its reply instead of resolving the call itself, so a new command needs only a new entry here.
const std::map<std::string, WindowQuery>& window_commands() {
  static const std::map<std::string, WindowQuery> table = {
      {"set_focus",
       [](Window& w, const PluginCall&) -> Reply {
         w.present();
         return Json(nullptr);
       }},
      {"title", [](Window& w, const PluginCall&) -> Reply {
         const char* t = gtk_window_get_title(w.gtk_window());
         // GTK returns null for a window without a title; the page then gets an empty string.
         return Json(t ? t : "");
       }},
      {"is_visible", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_widget_get_visible(GTK_WIDGET(w.gtk_window())))); }},
      {"is_focused", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_is_active(w.gtk_window()))); }},
      {"is_maximized", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_is_maximized(w.gtk_window()))); }},
      {"is_fullscreen", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_is_fullscreen(w.gtk_window()))); }},
      {"is_minimized", [](Window& w, const PluginCall&) -> Reply { return Json(is_minimized(w.gtk_window())); }},
      {"is_resizable", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_get_resizable(w.gtk_window()))); }},
      {"is_decorated", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_get_decorated(w.gtk_window()))); }},
      {"is_closable", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_get_deletable(w.gtk_window()))); }},
      {"is_enabled", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window())))); }},
      // Every window can be maximized and minimized; GTK 4 keeps no window
      // above others.
      {"is_maximizable", [](Window& w, const PluginCall&) -> Reply { return Json(bool(gtk_window_get_resizable(w.gtk_window()))); }},
      {"is_minimizable", [](Window&, const PluginCall&) -> Reply { return Json(true); }},
      {"is_always_on_top", [](Window&, const PluginCall&) -> Reply { return Json(false); }},
      {"scale_factor", [](Window& w, const PluginCall&) -> Reply { return Json(scale_of(w.gtk_window())); }},
      {"theme",
       [](Window&, const PluginCall&) -> Reply {
         // Must be a gboolean, because g_object_get writes one through the pointer. Its starting
         // value also makes the answer "light" when there are no settings to read.
         gboolean dark = FALSE;
         if (GtkSettings* s = gtk_settings_get_default())
           g_object_get(s, "gtk-application-prefer-dark-theme", &dark, nullptr);
         return Json(dark ? "dark" : "light");
       }},
      {"inner_size",
       [](Window& w, const PluginCall&) -> Reply {
         // Measures the web view alone, in device pixels: 1200x800 at scale 2 becomes 2400x1600.
         // Before the first layout the widget has no size and the answer is 0x0.
         double s = scale_of(w.gtk_window());
         return size_json(gtk_widget_get_width(GTK_WIDGET(w.web_view())) * s,
                          gtk_widget_get_height(GTK_WIDGET(w.web_view())) * s);
       }},
      {"outer_size",
       [](Window& w, const PluginCall&) -> Reply {
         // Measures the window widget, so anything GTK lays out around the web view inside the
         // window is counted too.
         double s = scale_of(w.gtk_window());
         return size_json(gtk_widget_get_width(GTK_WIDGET(w.gtk_window())) * s,
                          gtk_widget_get_height(GTK_WIDGET(w.gtk_window())) * s);
       }},
      {"inner_position",
       [](Window& w, const PluginCall& c) -> Reply {
         auto p = screen_position(w.gtk_window());
         if (!p) return not_available(c);
         double s = scale_of(w.gtk_window());
         return position_json(p->first * s, p->second * s);
       }},
      {"outer_position",
       [](Window& w, const PluginCall& c) -> Reply {
         auto p = screen_position(w.gtk_window());
         if (!p) return not_available(c);
         double s = scale_of(w.gtk_window());
         return position_json(p->first * s, p->second * s);
       }},
      {"internal_toggle_maximize",
       [](Window& w, const PluginCall&) -> Reply {
         // A window of fixed size stays as it is, and the call still succeeds with null.
         if (gtk_window_get_resizable(w.gtk_window())) {
           if (gtk_window_is_maximized(w.gtk_window()))
             gtk_window_unmaximize(w.gtk_window());
           else
             gtk_window_maximize(w.gtk_window());
         }
         return Json(nullptr);
       }},
      {"current_monitor",
       [](Window& w, const PluginCall&) -> Reply {
         GdkSurface* s = surface_of(w.gtk_window());
         // A window without a surface is on no monitor, which the page sees as null, not as an
         // error.
         GdkMonitor* m = s ? gdk_display_get_monitor_at_surface(gdk_surface_get_display(s), s) : nullptr;
         return m ? monitor_json(m) : Json(nullptr);
       }},
      {"primary_monitor",
       [](Window&, const PluginCall&) -> Reply {
         // GTK 4 names no primary monitor: the first one stands for it.
         auto all = monitors();
         return all.empty() ? Json(nullptr) : monitor_json(all.front());
       }},
      {"available_monitors",
       [](Window&, const PluginCall&) -> Reply {
         Json out = Json::array();
         for (GdkMonitor* m : monitors()) out.push_back(monitor_json(m));
         return out;
       }},
      {"monitor_from_point",
       [](Window&, const PluginCall& c) -> Reply {
         auto x = number_arg(c.args, "x"), y = number_arg(c.args, "y");
         if (!x || !y) return fail("monitor_from_point needs the numbers x and y");
         for (GdkMonitor* m : monitors()) {
           GdkRectangle g{};
           gdk_monitor_get_geometry(m, &g);
           double s = gdk_monitor_get_scale_factor(m);
           // Compares in device pixels, the unit monitor_json reports. The right and bottom edges
           // are excluded so that neighbours don't both claim a point: with two monitors 1920 wide
           // side by side at scale 1, x = 1920 belongs to the second. A point outside them all
           // gives null.
           if (*x >= g.x * s && *x < (g.x + g.width) * s && *y >= g.y * s && *y < (g.y + g.height) * s)
             return monitor_json(m);
         }
         return Json(nullptr);
       }},
      {"cursor_position",
       [](Window& w, const PluginCall& c) -> Reply {
         GdkSurface* s = surface_of(w.gtk_window());
         auto origin = screen_position(w.gtk_window());
         GdkSeat* seat = s ? gdk_display_get_default_seat(gdk_surface_get_display(s)) : nullptr;
         GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
         double px = 0, py = 0;
         // The order of the tests matters: a pointer device exists only if the surface does, so s
         // is not null when it is used here. GDK also reports failure when the pointer is not over
         // this surface, and the call is then refused.
         if (!origin || !pointer || !gdk_surface_get_device_position(s, pointer, &px, &py, nullptr))
           return not_available(c);
         // The pointer position is relative to the surface and logical, so it is added to the
         // logical origin before scaling. Origin (100, 50) and pointer (20.5, 10) at scale 2 give
         // (241, 120).
         double k = scale_of(w.gtk_window());
         return position_json((origin->first + px) * k, (origin->second + py) * k);
       }},
  };
  return table;
}

// Turns the page's options into a window configuration. The label and page must have been checked
// by the caller; the other options are checked here, and a missing or unusable one is replaced by
// a default instead of failing the call.
WindowConfig blueprint_window(const std::string& label, const std::string& page, const Json& o) {
  WindowConfig c;
  c.label = label;
  c.url = page;
  const std::string* title = text_arg(o, "title");
  c.title = title ? *title : "Tarnwell";
  // Accepts finite sizes from 1 to 20000 and otherwise takes the fallback: a width of 0.5 or 30000
  // becomes 1200.
  auto dim = [&](const char* key, double fallback) {
    auto v = number_arg(o, key);
    return v && std::isfinite(*v) && *v >= 1 && *v <= 20000 ? *v : fallback;
  };
  c.width = dim("width", 1200);
  c.height = dim("height", 800);
  // The minimum may not exceed the size itself. With a width of 300 and no minWidth, the default
  // of 400 is lowered to 300.
  c.min_width = std::min(dim("minWidth", 400), c.width);
  c.min_height = std::min(dim("minHeight", 300), c.height);
  c.center = flag_arg(o, "center").value_or(true);
  c.resizable = flag_arg(o, "resizable").value_or(true);
  c.visible = flag_arg(o, "visible").value_or(true);
  c.focus = flag_arg(o, "focus").value_or(true);
  return c;
}

}  // namespace

Plugin window_plugin() {
  Plugin p;
  p.name = "window";
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    // Answered before the table is consulted because it concerns the whole application and needs
    // no target window.
    if (call.command == "get_all_windows") {
      resolve(Json(call.app->window_labels()));
      return;
    }
    auto it = window_commands().find(call.command);
    // The command is checked before the window, so an unknown name is reported as such even if the
    // label is wrong too.
    if (it == window_commands().end()) {
      resolve(unknown_plugin_command(call));
      return;
    }
    Window* w = target_window(call);
    // This also covers commands that ignore their window, such as the monitor queries: they fail
    // as well when the label names no open window.
    if (!w) {
      resolve(fail("window not found"));
      return;
    }
    resolve(it->second(*w, call));
  };
  return p;
}

Plugin webview_plugin() {
  Plugin p;
  p.name = "webview";
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    App& app = *call.app;
    if (call.command == "create_webview_window") {
      const Json& o = object_arg(call.args, "options");
      const std::string* label = text_arg(o, "label");
      // The rfind at position 0 is a starts-with test, and the size comparison refuses the bare
      // prefix. A page therefore can't claim a label outside this family.
      if (!label || !valid_window_label(*label) || label->rfind(kBlueprintPrefix, 0) != 0 ||
          label->size() == std::string(kBlueprintPrefix).size()) {
        resolve(fail("only Blueprint diff windows can be opened: the label must be \"blueprint-diff-\" followed by "
                     "letters, digits or \"-\", \"/\", \":\", \"_\""));
        return;
      }
      // Reopening the same comparison brings its window forward.
      if (Window* open = app.window(*label)) {
        // The existing window keeps its page, title and size: the options of this second call, its
        // url included, are not looked at.
        open->present();
        resolve(Json(nullptr));
        return;
      }
      const std::string* url = text_arg(o, "url");
      // The window is opened on the page that app_page_of returns, not on the url as sent. A call
      // without a url opens index.html.
      auto page = app_page_of(url ? *url : "index.html");
      if (!page) {
        resolve(fail("a window can only show pages of the application: " + (url ? *url : std::string())));
        return;
      }
      app.open_window(blueprint_window(*label, *page, o));
      resolve(Json(nullptr));
      return;
    }
    if (call.command == "get_all_webviews") {
      Json out = Json::array();
      // Each window holds a single web view under the same label, hence the same value in both
      // fields.
      for (const auto& label : app.window_labels()) out.push_back(Json{{"label", label}, {"windowLabel", label}});
      resolve(out);
      return;
    }
    Window* w = target_window(call);
    // Only the commands that use the window insist on it; any other name falls through to the
    // unknown-command answer below, whether or not the window exists.
    if (call.command == "webview_position" || call.command == "webview_size" ||
        call.command == "internal_toggle_devtools") {
      if (!w) {
        resolve(fail("webview not found"));
        return;
      }
    }
    if (call.command == "webview_position") {
      // The web view fills its window.
      resolve(position_json(0, 0));
    } else if (call.command == "webview_size") {
      double s = scale_of(w->gtk_window());
      resolve(size_json(gtk_widget_get_width(GTK_WIDGET(w->web_view())) * s,
                        gtk_widget_get_height(GTK_WIDGET(w->web_view())) * s));
    } else if (call.command == "internal_toggle_devtools") {
#ifndef NDEBUG
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->web_view());
      // WebKit returns the inspector's own web view only while the inspector is open, so a null
      // here means it has to be shown.
      if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
      resolve(Json(nullptr));
#else
      resolve(fail("developer tools are available only in debug builds"));
#endif
    } else {
      resolve(unknown_plugin_command(call));
    }
  };
  return p;
}

}  // namespace tw::shell
