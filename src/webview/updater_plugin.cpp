// The updater plug-in: check, download, install and both at once, over the
// updater of src/lib. A check hands the page a resource id for the update it
// found; download and install name it. Network and file work runs on a
// thread of its own; the table of updates lives on the main thread.

#include <map>
#include <memory>
#include <thread>

#include "webview/main_queue.hpp"
#include "webview/plugin_set.hpp"
#include "webview/shell.hpp"

namespace tw::shell {

namespace {

struct Pending {
  updater::Update update;
  std::shared_ptr<const std::string> package;  // downloaded, not yet installed
  bool busy = false;
};

struct UpdaterState {
  std::function<void(updater::Settings&)> adjust;
  std::map<std::uint64_t, Pending> updates;  // main thread only
  std::uint64_t next_rid = 1;

  updater::Settings settings(const App& app) const {
    updater::Settings s = updater::settings_from(app.context());
    if (adjust) adjust(s);
    return s;
  }
};

Json metadata(std::uint64_t rid, const updater::Update& u) {
  return Json{{"rid", rid},          {"currentVersion", u.current_version}, {"version", u.version},
              {"date", u.date.empty() ? Json(nullptr) : Json(u.date)}, {"body", u.notes}, {"rawJson", u.raw}};
}

// The channel of the call's `onEvent` argument, if it names one.
std::optional<Channel> progress_channel(const PluginCall& call) {
  const std::string* text = text_arg(call.args, "onEvent");
  static const std::string prefix = "__CHANNEL__:";
  if (!text || text->rfind(prefix, 0) != 0 || !call.channels) return std::nullopt;
  try {
    std::size_t used = 0;
    std::uint64_t id = std::stoull(text->substr(prefix.size()), &used);
    if (used != text->size() - prefix.size()) return std::nullopt;
    return call.channels(id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Download and/or install on a worker thread; the result goes back to the
// main thread, which records the package and answers.
void run_job(const std::shared_ptr<UpdaterState>& state, std::uint64_t rid, updater::Settings settings,
             bool fetch, bool put, std::optional<Channel> channel, PluginResolver resolve) {
  Pending& p = state->updates.at(rid);
  p.busy = true;
  updater::Update update = p.update;
  // A new download replaces what any earlier one left: one package at most.
  if (fetch)
    for (auto& entry : state->updates) entry.second.package.reset();
  // Taken out: the job holds it, and it comes back only as a new download.
  std::shared_ptr<const std::string> have = std::move(p.package);
  std::thread([state, rid, settings = std::move(settings), fetch, put, channel = std::move(channel),
               resolve = std::move(resolve), update = std::move(update), have = std::move(have)]() mutable {
    Reply reply = Json(nullptr);
    std::shared_ptr<const std::string> package = std::move(have);
    // Whatever happens, the answer goes back and the update is free again.
    try {
      if (fetch) {
        updater::Progress progress;
        if (channel) {
          progress.started = [&](std::optional<std::uint64_t> length) {
            channel->send_event("Started",
                                Json{{"contentLength", length ? Json(*length) : Json(nullptr)}});
          };
          progress.chunk = [&](std::size_t n) { channel->send_event("Progress", Json{{"chunkLength", n}}); };
        }
        auto bytes = updater::download(settings, update, progress);
        if (!bytes) {
          reply = fail(bytes.error());
        } else {
          package = std::make_shared<const std::string>(std::move(*bytes));
          if (channel) channel->send_event("Finished", Json::object());
        }
      }
      if (reply && put) {
        if (auto installed = updater::install(settings, update, *package); !installed) reply = fail(installed.error());
      }
    } catch (const std::exception& e) {
      reply = fail(std::string("The update failed: ") + e.what());
    }
    // Only a package downloaded for a later install is kept, and only the
    // latest one (every update replaces the same program); an install,
    // done or refused, drops it. A retry downloads again.
    if (put) package.reset();
    bool keep = fetch && !put && reply;
    post_to_main([state, rid, keep, package = std::move(package), reply = std::move(reply),
                  resolve = std::move(resolve)]() mutable {
      if (keep)
        for (auto& [id, other] : state->updates)
          if (id != rid) other.package.reset();
      if (auto it = state->updates.find(rid); it != state->updates.end()) {
        it->second.busy = false;
        if (keep) it->second.package = std::move(package);
      }
      resolve(std::move(reply));
    });
  }).detach();
}

}  // namespace

Plugin updater_plugin(std::function<void(updater::Settings&)> adjust) {
  auto state = std::make_shared<UpdaterState>();
  state->adjust = std::move(adjust);
  Plugin p;
  p.name = "updater";
  p.handler = [state](const PluginCall& call, PluginResolver resolve) {
    updater::Settings settings = state->settings(*call.app);
    if (call.command == "check") {
      std::thread([state, settings = std::move(settings), resolve = std::move(resolve)]() mutable {
        auto found = updater::check(settings);
        post_to_main([state, found = std::move(found), resolve = std::move(resolve)]() mutable {
          if (!found) {
            resolve(fail(found.error()));
          } else if (!found->has_value()) {
            resolve(Json(nullptr));
          } else {
            std::uint64_t rid = state->next_rid++;
            state->updates[rid] = Pending{std::move(**found), nullptr, false};
            resolve(metadata(rid, state->updates[rid].update));
          }
        });
      }).detach();
      return;
    }
    bool fetch = call.command == "download" || call.command == "download_and_install";
    bool put = call.command == "install" || call.command == "download_and_install";
    if (!fetch && !put) {
      resolve(unknown_plugin_command(call));
      return;
    }
    auto rid_value = number_arg(call.args, "rid");
    auto it = rid_value ? state->updates.find(static_cast<std::uint64_t>(*rid_value)) : state->updates.end();
    if (it == state->updates.end()) {
      resolve(fail("No update with this resource id: check for an update first"));
      return;
    }
    if (it->second.busy) {
      resolve(fail("This update is already being downloaded or installed"));
      return;
    }
    if (!fetch && !it->second.package) {
      resolve(fail("The update has not been downloaded yet"));
      return;
    }
    run_job(state, it->first, std::move(settings), fetch, put, fetch ? progress_channel(call) : std::nullopt,
            std::move(resolve));
  };
  return p;
}

}  // namespace tw::shell
