// The shell's application and event plug-ins, and the argument helpers the
// plug-ins share.

#include <memory>
#include <vector>

#include "lib/plugin_rules.hpp"
#include "webview/plugin_set.hpp"
#include "webview/shell.hpp"

namespace tw::shell {

const std::string* text_arg(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<bool> flag_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<double> number_arg(const Json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

const Json& object_arg(const Json& args, const char* key) {
  static const Json empty = Json::object();
  if (!args.is_object()) return empty;
  auto it = args.find(key);
  return it != args.end() && it->is_object() ? *it : empty;
}

Reply unknown_plugin_command(const PluginCall& call) { return fail("Command " + call.full_name + " not found"); }

Plugin app_plugin() {
  Plugin p;
  p.name = "app";
  p.handler = [](const PluginCall& call, PluginResolver resolve) {
    const AppContext& ctx = call.app->context();
    const std::string& c = call.command;
    if (c == "version") {
      resolve(Json(ctx.package.version.to_string()));
    } else if (c == "name") {
      resolve(Json(ctx.package.name));
    } else if (c == "identifier") {
      resolve(Json(ctx.config.identity.identifier));
    } else if (c == "shell_version") {
      // The shell is part of this program and shares its version.
      resolve(Json(ctx.config.identity.version));
    } else if (c == "bundle_type") {
      // The program runs from its build or install folder, not from a
      // package format the shell could name.
      resolve(Json(nullptr));
    } else if (c == "register_listener" || c == "remove_listener") {
      // This platform raises no application-level events for pages.
      resolve(Json(nullptr));
    } else {
      resolve(unknown_plugin_command(call));
    }
  };
  return p;
}

namespace {

// Listeners of page events. A listener belongs to one page of one window;
// once that window closed or loaded another page it is dropped, so a new
// page never receives messages on a channel number it did not open.
struct EventBus {
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string window;
    std::uint64_t page;
    Channel channel;
  };
  std::uint64_t next_id = 1;
  std::vector<Listener> listeners;

  void prune(App& app) {
    std::erase_if(listeners, [&](const Listener& l) {
      Window* w = app.window(l.window);
      return !w || w->page_serial() != l.page;
    });
  }

  // Delivers to the listeners of `event`, in the window `only` when given.
  void deliver(App& app, const std::string& event, const Json& payload, const std::string* only) {
    prune(app);
    for (const auto& l : listeners)
      if (l.event == event && (!only || l.window == *only))
        l.channel.send(Json{{"event", event}, {"id", l.id}, {"payload", payload}});
  }
};

// emit_to's target: a label, or {kind, label}; nullopt for "any window".
std::optional<std::string> target_label(const Json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) {
    if (auto* label = text_arg(target, "label")) return *label;
  }
  return std::nullopt;
}

}  // namespace

Plugin event_plugin() {
  auto bus = std::make_shared<EventBus>();
  Plugin p;
  p.name = "event";
  p.handler = [bus](const PluginCall& call, PluginResolver resolve) {
    App& app = *call.app;
    const std::string* event = text_arg(call.args, "event");
    if (!event || !valid_event_name(*event)) {
      resolve(fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
      return;
    }
    const Json payload = call.args.value("payload", Json(nullptr));
    if (call.command == "listen") {
      const std::string* handler = text_arg(call.args, "handler");
      Window* w = app.window(call.window_label);
      static const std::string prefix = "__CHANNEL__:";
      if (!handler || handler->rfind(prefix, 0) != 0 || !w || !call.channels) {
        resolve(fail("listen needs a channel as its handler"));
        return;
      }
      std::uint64_t channel_id = 0;
      try {
        std::size_t used = 0;
        channel_id = std::stoull(handler->substr(prefix.size()), &used);
        if (used != handler->size() - prefix.size()) throw std::invalid_argument("rest");
      } catch (const std::exception&) {
        resolve(fail("listen needs a channel as its handler"));
        return;
      }
      bus->prune(app);
      std::uint64_t id = bus->next_id++;
      bus->listeners.push_back({id, *event, call.window_label, w->page_serial(), call.channels(channel_id)});
      resolve(Json(id));
    } else if (call.command == "unlisten") {
      auto id = number_arg(call.args, "eventId");
      if (id) {
        auto wanted = static_cast<std::uint64_t>(*id);
        std::erase_if(bus->listeners, [&](const EventBus::Listener& l) {
          return l.id == wanted && l.event == *event && l.window == call.window_label;
        });
      }
      resolve(Json(nullptr));
    } else if (call.command == "emit") {
      bus->deliver(app, *event, payload, nullptr);
      resolve(Json(nullptr));
    } else if (call.command == "emit_to") {
      auto label = target_label(call.args.value("target", Json(nullptr)));
      bus->deliver(app, *event, payload, label ? &*label : nullptr);
      resolve(Json(nullptr));
    } else {
      resolve(unknown_plugin_command(call));
    }
  };
  return p;
}

}  // namespace tw::shell
