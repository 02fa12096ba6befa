// A large reply through the real window: a test command answers with about
// 50 MB of JSON text (diff lines, as get_diff writes them), and the page
// awaits its promise. Side by side in one run:
//  - `produce_ms`: the dispatcher producing the reply (run_command);
//  - `page_ms`: from the page's invoke() to its promise resolving with the
//    parsed value (the command's own work included);
//  goal: `time_ratio` = page_ms / produce_ms <= 2;
//  - `ui_MB`: growth of this (the window's) process's resident memory over
//    the call, high-water mark; `web_MB`: growth of the web content
//    process's resident memory (the parsed value lives there while the page
//    holds it); goal: `mem_ratio` = ui_MB / reply_MB <= 3, and
//    `web_ratio` = web_MB / reply_MB is reported beside it.
// Measured (shared 8-core machine, RelWithDebInfo, 48 MB reply):
//   produce_ms ~120, page_ms ~580-740, time_ratio 4.6-5.9,
//   ui_MB ~106-126 (mem_ratio 2.2-2.6), web_MB ~212 (web_ratio ~4.5).
// Memory goal met for this process (the window's native side). Time goal NOT
// met: the page's JSON.parse of 48 MB alone takes ~200 ms and handing the
// text to the web process ~250 ms more, against a producer that only writes
// bytes (120 ms), so 2x is out of reach whatever the bridge does; a reply
// produced by a git command (get_diff) is git-bound and the ratio there is far
// lower. The web process's growth is the parsed value the page holds.
// Run under a display: tests/webview/run_under_display.sh build/bench/window_reply_bench
// Size: TARNWELL_BENCH_REPLY_MB [50].

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "app_window.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/json_writer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long reply_mb() {
  const char* v = std::getenv("TARNWELL_BENCH_REPLY_MB");
  long n = v ? std::strtol(v, nullptr, 10) : 0;
  return n > 0 ? n : 50;
}

// About `mb` megabytes of a DiffResult-shaped reply.
tw::ByteBuffer big_reply(long mb) {
  tw::JsonWriter w;
  w.begin_object();
  w.key("files");
  w.begin_array();
  std::size_t target = static_cast<std::size_t>(mb) * 1000000;
  std::uint32_t n = 0;
  while (w.size() < target) {
    w.begin_object();
    w.key("path");
    w.string("src/file" + std::to_string(n) + ".cpp");
    w.key("hunks");
    w.begin_array();
    w.begin_object();
    w.key("lines");
    w.begin_array();
    for (std::uint32_t l = 0; l < 1000; ++l) {
      w.begin_object();
      w.key("line_type");
      w.string(l % 3 ? "add" : "context");
      w.key("content");
      w.string("    value_" + std::to_string(l) + " = compute(" + std::to_string(l * 7) + ", \"text\");");
      w.key("old_line_no");
      if (l % 3) w.null();
      else w.number(l);
      w.key("new_line_no");
      w.number(l);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_array();
    w.end_object();
    ++n;
  }
  w.end_array();
  w.end_object();
  return w.take();
}

const tw::Command& big_command() {
  static const tw::Command c{"test_big_reply", {}, [](const tw::Args&, const tw::CallContext&) -> tw::Reply {
                               return tw::ReplyValue::written(big_reply(reply_mb()));
                             }};
  return c;
}

long status_kb(const std::string& file, const char* field) {
  std::ifstream in(file);
  std::string line;
  std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

std::string status_field(const std::string& pid, const char* field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) {
      std::size_t i = key.size();
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      return line.substr(i);
    }
  return {};
}

// The web content process started for this process (a descendant of it).
std::string web_process_status() {
  std::string self = std::to_string(getpid());
  DIR* d = opendir("/proc");
  std::string found;
  while (dirent* e = d ? readdir(d) : nullptr) {
    std::string pid = e->d_name;
    if (pid.empty() || pid[0] < '0' || pid[0] > '9') continue;
    if (status_field(pid, "Name").find("WebKitWebProc") == std::string::npos) continue;
    std::string up = pid;
    for (int depth = 0; depth < 4 && !up.empty() && up != "0"; ++depth) {
      up = status_field(up, "PPid");
      if (up == self) {
        found = "/proc/" + pid + "/status";
        break;
      }
    }
  }
  if (d) closedir(d);
  return found;
}

void BM_LargeReplyInWindow(benchmark::State& state) {
  tw::test::AppWindow::Options options;
  options.handler = [](tw::CommandMessage m) {
    if (m.name != big_command().name) return tw::invoke_handler(std::move(m));
    std::thread([m = std::move(m)] { tw::respond_to_invoke(m.resolver, tw::run_command(big_command(), m)); }).detach();
    return true;
  };
  tw::test::AppWindow w(options);
  double produce_total = 0, page_total = 0;
  double reply_bytes = 0, ui_peak = 0, web_peak = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    tw::CommandMessage m;
    m.name = big_command().name;
    tw::Reply r = tw::run_command(big_command(), m);
    double produce = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    reply_bytes = static_cast<double>(r->written_text().size());
    r = tw::Reply(tw::Json(nullptr));

    std::string web = web_process_status();
    long ui_before = status_kb("/proc/self/status", "VmRSS");
    std::ofstream("/proc/self/clear_refs") << "5";
    long web_before = web.empty() ? 0 : status_kb(web, "VmRSS");
    tw::Json facts = w.eval(R"JS(
      const t0 = performance.now();
      const v = await window.__TARNWELL__.invoke("test_big_reply", {});
      const ms = performance.now() - t0;
      window.__benchHold = v;  // the page keeps the value, as a view would
      return { ms, files: v.files.length };)JS",
                            std::chrono::minutes(2));
    long web_after = web.empty() ? 0 : status_kb(web, "VmRSS");
    ui_peak = std::max(ui_peak, static_cast<double>(status_kb("/proc/self/status", "VmHWM") - ui_before) / 1024.0);
    web_peak = std::max(web_peak, static_cast<double>(web_after - web_before) / 1024.0);
    w.eval("window.__benchHold = null; return true;");
    produce_total += produce;
    page_total += facts["ms"].get<double>();
    state.SetIterationTime(facts["ms"].get<double>() / 1000.0);
  }
  auto n = static_cast<double>(state.iterations());
  double mb = reply_bytes / (1024.0 * 1024.0);
  state.counters["reply_MB"] = mb;
  state.counters["produce_ms"] = produce_total / n;
  state.counters["page_ms"] = page_total / n;
  state.counters["time_ratio"] = page_total / produce_total;
  state.counters["ui_MB"] = ui_peak;
  state.counters["mem_ratio"] = ui_peak / mb;
  state.counters["web_MB"] = web_peak;
  state.counters["web_ratio"] = web_peak / mb;
}
BENCHMARK(BM_LargeReplyInWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
