#include "commands/repo_tools/capped_lines.hpp"

#include "core/text.hpp"

namespace tw {

void CappedLines::take(std::string_view raw_line) {
  if (!raw_line.empty() && raw_line.back() == '\r') raw_line.remove_suffix(1);
  std::string line = lossy_utf8(raw_line);
  if (keep_ && !keep_(line)) return;
  if (kept_.size() < cap_)
    kept_.push_back(std::move(line));
  else
    ++beyond_;
}

void CappedLines::feed(std::string_view chunk) {
  // Past the cap and without a filter only the count matters: the lines
  // are not buffered at all.
  const bool count_only = !keep_ && kept_.size() >= cap_;
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    std::size_t lf = chunk.find('\n', pos);
    if (lf == std::string_view::npos) {
      if (!count_only) partial_.append(chunk.substr(pos));
      partial_pending_ = true;
      return;
    }
    if (count_only || (!keep_ && kept_.size() >= cap_)) {
      ++beyond_;
      partial_.clear();
    } else if (partial_.empty()) {
      take(chunk.substr(pos, lf - pos));
    } else {
      partial_.append(chunk.substr(pos, lf - pos));
      take(partial_);
      partial_.clear();
    }
    partial_pending_ = false;
    pos = lf + 1;
  }
}

void CappedLines::finish() {
  if (!partial_pending_) return;
  if (!keep_ && kept_.size() >= cap_)
    ++beyond_;
  else
    take(partial_);
  partial_.clear();
  partial_pending_ = false;
}

std::string CappedLines::joined() const {
  std::string out;
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    if (i) out += '\n';
    out += kept_[i];
  }
  return out;
}

}  // namespace tw
