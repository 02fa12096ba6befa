#pragma once
// A side's package parsed while git still writes it: its bytes come through
// the batch into a buffer of their announced size, and the package is read
// beside them as they arrive (read_arriving_package), so that a large
// package is mostly parsed by the time its last byte is in. Only the bytes
// the batch hands over whole are read so: a package read the single way
// (through a filter), one whose bytes are dropped, and one with a uexp
// companion (which moves the buffer) are let go and parsed afterwards as
// ever. Used on the thread that loads the side.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.hpp"
#include "uasset/parser/arriving_bytes.hpp"
#include "uasset/parser/package_reader.hpp"

namespace tw {

class SideArrival {
 public:
  SideArrival(std::size_t kept_rows, std::size_t threads) : kept_rows_(kept_rows), threads_(threads) {}
  ~SideArrival() { let_go(); }
  SideArrival(const SideArrival&) = delete;
  SideArrival& operator=(const SideArrival&) = delete;

  // The package file's buffer, sized for `size` bytes and still empty.
  void expect(const std::string& buffer, std::uint64_t size);
  // The buffer after `chunk` was added to it.
  void added(const std::string& buffer, std::string_view chunk);
  // Before the buffer is cut back or may move: the parse is stopped and
  // waited for, and none is made any more.
  void let_go();

  // The package parsed from `bytes`, when it was parsed as they arrived
  // and they are the very bytes it was parsed from; none: parse them.
  std::optional<Result<uasset::UassetPackage>> take(const std::string& bytes);

 private:
  std::size_t kept_rows_, threads_;
  const char* data_ = nullptr;  // the buffer, as sized
  std::size_t size_ = 0;
  bool let_go_ = false;
  std::unique_ptr<uasset::ArrivingBytes> bytes_;
  std::thread parse_;
  std::optional<Result<uasset::UassetPackage>> parsed_;
  std::exception_ptr failed_;
};

}  // namespace tw
