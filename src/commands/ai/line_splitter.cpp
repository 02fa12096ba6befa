#include "commands/ai/line_splitter.hpp"

namespace tw::claude {

bool LineSplitter::emit(std::string_view line, bool ended_by_lf) {
  if (ended_by_lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!sink_(line)) stopped_ = true;
  return !stopped_;
}

bool LineSplitter::feed(std::string_view bytes) {
  if (stopped_) return false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      pending_.append(bytes.substr(start));
      break;
    }
    bool go_on;
    if (pending_.empty()) {
      go_on = emit(bytes.substr(start, nl - start), true);
    } else {
      pending_.append(bytes.substr(start, nl - start));
      std::string line = std::move(pending_);
      pending_.clear();
      go_on = emit(line, true);
    }
    if (!go_on) return false;
    start = nl + 1;
  }
  return true;
}

bool LineSplitter::finish() {
  if (stopped_) return false;
  if (pending_.empty()) return true;
  std::string line = std::move(pending_);
  pending_.clear();
  return emit(line, false);
}

}  // namespace tw::claude
