#include "commands/repo_tools/capped_lines.hpp"

#include "core/text.hpp"

namespace tw {

void CappedLines::take(std::string_view raw_line) {
  if (strip_cr_ && !raw_line.empty() && raw_line.back() == '\r') raw_line.remove_suffix(1);
  std::string line;
  if (raw_line.size() > line_bytes_) {
    std::size_t cut = line_bytes_;
    while (cut > 0 && (static_cast<unsigned char>(raw_line[cut]) & 0xC0) == 0x80) --cut;
    line = lossy_utf8(raw_line.substr(0, cut)) + " \u2026 (line cut at " + std::to_string(line_bytes_) + " bytes)";
  } else {
    line = lossy_utf8(raw_line);
  }
  if (keep_ && !keep_(line)) return;
  if (kept_.size() < cap_)
    kept_.push_back(std::move(line));
  else
    ++beyond_;
}

// Appends to the unfinished line, never holding more than the line bound
// needs to tell a cut line (a few bytes over, for the character boundary
// and the CR that may end it).
void CappedLines::hold(std::string_view piece) {
  if (line_bytes_ != static_cast<std::size_t>(-1)) {
    std::size_t room = line_bytes_ + 8 > partial_.size() ? line_bytes_ + 8 - partial_.size() : 0;
    piece = piece.substr(0, std::min(room, piece.size()));
  }
  partial_.append(piece);
}

void CappedLines::feed(std::string_view chunk) {
  // Past the cap and without a filter only the count matters: the lines
  // are not buffered at all.
  const bool count_only = !keep_ && kept_.size() >= cap_;
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    std::size_t lf = chunk.find(separator_, pos);
    if (lf == std::string_view::npos) {
      if (!count_only) hold(chunk.substr(pos));
      partial_pending_ = true;
      return;
    }
    if (count_only || (!keep_ && kept_.size() >= cap_)) {
      ++beyond_;
      partial_.clear();
    } else if (partial_.empty()) {
      take(chunk.substr(pos, lf - pos));
    } else {
      hold(chunk.substr(pos, lf - pos));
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
