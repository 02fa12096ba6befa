/*
 * Gives a reply as text or as a JSON tree, whichever it holds; a tree parsed from text is kept and
 * used thereafter.
 */
#include "dispatch/command.hpp"

namespace tw {

std::string ReplyValue::dump() const {
  if (tree_) return tree_->dump(-1, ' ', false, Json::error_handler_t::replace);
  return text_.str();
}

ByteBuffer ReplyValue::take_text() {
  if (tree_) {
    ByteBuffer b;
    b.append(dump());
    return b;
  }
  return std::move(text_);
}

const Json& ReplyValue::json() const {
  if (!tree_) tree_ = Json::parse(text_.view());
  return *tree_;
}

}  // namespace tw
