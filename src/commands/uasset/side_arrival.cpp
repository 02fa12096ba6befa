#include "commands/uasset/side_arrival.hpp"

#include <cstring>
#include <system_error>

namespace tw {

namespace {

// Smaller packages are parsed once they are in: a thread would cost more
// than it saves.
constexpr std::uint64_t kBytesWorthParsingAsTheyArrive = 1u << 20;

}  // namespace

void SideArrival::expect(const std::string& buffer, std::uint64_t size) {
  if (let_go_ || data_) return;
  if (size < kBytesWorthParsingAsTheyArrive || buffer.capacity() < size || !buffer.empty()) {
    let_go_ = true;
    return;
  }
  data_ = buffer.data();
  size_ = static_cast<std::size_t>(size);
}

void SideArrival::added(const std::string& buffer, std::string_view chunk) {
  if (let_go_) return;
  // Bytes not announced first (the single way), or a buffer that moved.
  if (!data_ || buffer.data() != data_ || buffer.size() > size_) {
    let_go();
    return;
  }
  if (!bytes_) {
    // The batch keeps bytes with a NUL whatever the attributes say of
    // text: from the first one on these bytes are the package's.
    if (std::memchr(chunk.data(), '\0', chunk.size()) == nullptr) return;
    bytes_ = std::make_unique<uasset::ArrivingBytes>(std::string_view(data_, size_));
    try {
      parse_ = std::thread([this] {
        try {
          parsed_.emplace(uasset::read_arriving_package(*bytes_, kept_rows_, uasset::ReadThreads{threads_}));
        } catch (...) {
          failed_ = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      bytes_.reset();
      let_go_ = true;
      return;
    }
  }
  bytes_->arrived(buffer.size());
}

void SideArrival::let_go() {
  let_go_ = true;
  if (bytes_) bytes_->stop();
  if (parse_.joinable()) parse_.join();
  parsed_.reset();
  failed_ = nullptr;
}

std::optional<Result<uasset::UassetPackage>> SideArrival::take(const std::string& bytes) {
  if (let_go_ || !bytes_ || bytes.data() != data_ || bytes.size() != size_) {
    let_go();
    return std::nullopt;
  }
  parse_.join();
  let_go_ = true;
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  std::optional<Result<uasset::UassetPackage>> parsed = std::move(parsed_);
  parsed_.reset();
  if (parsed && !parsed->ok() && parsed->error() == uasset::kBytesStopped) return std::nullopt;
  return parsed;
}

}  // namespace tw
