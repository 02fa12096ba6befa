// read_package on a generated Blueprint of 5,000 nodes with 10 pins each,
// wired node to node, against the same package without pin blocks and
// against the bare baseline of one FNV-1a pass over the same bytes.
//
// Goal: pins add at most 2x to the reading time of the package without
// pin blocks, and no layout attempt copies the package bytes (every
// attempt reads through cursors over the borrowed data).
//
// Measured before the pins' texts went into one arena per read
// (RelWithDebInfo, 15 runs each, old and new builds interleaved, one core of
// the shared 8-core machine at a load of 6 to 9):
//   with pins      135 ms (fastest 107) for 13.2 MiB, 50,000 pins; peak heap 35.2 MiB
//   without pins    53 ms (fastest  42) for  1.8 MiB;               peak heap 13.3 MiB
//   FNV-1a pass     17 ms over the 13.2 MiB
//   pins / without pins = 2.5x by median; 1.93x in instructions (callgrind,
//   one read and the freeing of its result: 673 M against 348 M). Earlier
//   still, before links were resolved from raw ids: 167 ms against 51 ms.
// Each pin then owned its 32-digit id, a links vector and each link its
// node's name, all beyond the short-string buffer: at least three
// allocations and frees per pin, and glibc merging the freed chunks
// (malloc_consolidate) was a tenth of the profile.
//
// Now a pin's texts and links are views into the package's TextArena: names
// are the table's entries kept once per read, a link's node is the export's
// kept name, and a link's pin the linked pin's own name, so a pin costs no
// heap allocation (a node's pin vector and id lists are one each per node).
// Measured with the two builds interleaved, 5 rounds of 3 runs each, at a
// load of 35 to 45 (whole-suite runs under stress-ng beside it): wall times
// were 1.5x to 5x the CPU times and moved by 3x between rounds, so the
// figures are the medians of the CPU times the benchmark reports:
//   with pins       136 ms before, 85 ms now; peak heap 35.2 MiB before, 25.4 MiB now
//   without pins     61 ms before, 46 ms now; peak heap 13.3 MiB before, 13.7 MiB now
//                   (the arena's first block and the kept name table)
//   pins / without pins = 2.25x before, 1.86x now by those medians (per
//   round 1.3x to 2.75x now, 1.7x to 3.3x before); in instructions 1.93x
//   before, 1.68x now (585 M against 349 M per read and free).
// Within the 2x goal. What remains of the pins' cost is reading them: the
// checked cursor reads of ~240 bytes per pin (two headers, five names, two
// texts, a string, the links), the export fingerprint over the pin bytes
// (FNV-1a is byte-serial: ~6 instructions a byte, a sixth of the pins'
// cost), and resolving each link's id.
// The layout attempts copy no package bytes: they read through cursors over
// the borrowed data, and here the first layout tried is the one written.
// The peak is one read's own heap (its result included), counted by the
// replaced operator new during a read outside the timed loop.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "support/package_writer.hpp"
#include "uasset/parser/fnv1a.hpp"
#include "uasset/parser/package_reader.hpp"

// Heap bytes in use and their peak while one read is measured outside the
// timed loop; the counting is off for the timed reads.
bool g_count_heap = false;
std::int64_t g_heap_now = 0;
std::int64_t g_heap_peak = 0;

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (g_count_heap) {
    g_heap_now += static_cast<std::int64_t>(malloc_usable_size(p));
    if (g_heap_now > g_heap_peak) g_heap_peak = g_heap_now;
  }
  return p;
}
// The replaced operator new above allocates with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  if (g_count_heap) g_heap_now -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace tw::test;

constexpr int kNodes = 5000;
constexpr int kPinsPerNode = 10;

std::string blueprint(bool with_pins) {
  PackageBuilder b(PackageVersions::unreal5(1012));
  const std::int32_t graph_class = b.add_import("/Script/Engine", "Class", "EdGraph");
  const std::int32_t node_class = b.add_import("/Script/BlueprintGraph", "Class", "K2Node_CallFunction");
  const std::int32_t library_class = b.add_import("/Script/Engine", "Class", "KismetSystemLibrary");
  {
    auto s = b.stream();
    s.none();
    b.add_export(graph_class, "EventGraph", s.bytes());
  }
  // Package index of node n: the graph is 1, nodes follow.
  auto index_of = [](int n) { return n + 2; };
  auto id_of = [](int n, int p) { return pin_id(static_cast<std::uint32_t>(n * kPinsPerNode + p)); };
  for (int n = 0; n < kNodes; ++n) {
    auto s = b.stream();
    // What an editor writes for a function call node: its reference,
    // position, GUID and error state.
    {
      auto inner = b.stream();
      inner.prop("MemberParent", type("ObjectProperty"), i32_bytes(library_class));
      inner.prop("MemberName", type("NameProperty"),
                 ByteWriter(&b.names()).fname("Function" + std::to_string(n % 50)).bytes());
      inner.prop("MemberGuid", struct_type("Guid"), pin_id(static_cast<std::uint32_t>(~n)));
      inner.none();
      s.prop("FunctionReference", struct_type("MemberReference"), inner.bytes());
    }
    s.prop("NodePosX", type("IntProperty"), i32_bytes(n * 300));
    s.prop("NodePosY", type("IntProperty"), i32_bytes(n % 7 * 100));
    s.prop("ErrorType", type("IntProperty"), i32_bytes(3));
    s.prop("NodeGuid", struct_type("Guid"), pin_id(static_cast<std::uint32_t>(n)));
    s.none();
    std::string serial = s.bytes();
    if (with_pins) {
      PinBlockWriter pins(b.names(), index_of(n), PinLayoutDesc::ue5());
      for (int p = 0; p < kPinsPerNode; ++p) {
        PinDesc d;
        d.id = id_of(n, p);
        d.name = "Pin" + std::to_string(p);
        d.direction = p < kPinsPerNode / 2 ? 0 : 1;
        d.category = p == 0 || p == kPinsPerNode / 2 ? "exec" : "float";
        d.default_value = d.direction == 0 && p != 0 ? "1.5" : "";
        // Outputs wire to the same-numbered input of the next node.
        if (d.direction == 1 && n + 1 < kNodes)
          d.linked_to = {PinRefDesc{index_of(n + 1), id_of(n + 1, p - kPinsPerNode / 2)}};
        if (d.direction == 0 && n > 0) d.linked_to = {PinRefDesc{index_of(n - 1), id_of(n - 1, p + kPinsPerNode / 2)}};
        pins.pin(d);
      }
      serial += pins.bytes();
    }
    b.add_export(node_class, "K2Node_CallFunction_" + std::to_string(n), serial, 1);
  }
  return b.build().uasset;
}

const std::string& with_pins() {
  static const std::string bytes = blueprint(true);
  return bytes;
}
const std::string& without_pins() {
  static const std::string bytes = blueprint(false);
  return bytes;
}

void read(benchmark::State& state, const std::string& bytes) {
  std::size_t pins = 0;
  // Peak heap of one read, its result included (the package is freed after).
  g_heap_now = g_heap_peak = 0;
  g_count_heap = true;
  benchmark::DoNotOptimize(tw::uasset::read_package(bytes, std::nullopt));
  g_count_heap = false;
  for (auto _ : state) {
    auto pkg = tw::uasset::read_package(bytes, std::nullopt);
    if (!pkg.ok()) {
      state.SkipWithError(pkg.error().c_str());
      return;
    }
    pins = 0;
    for (const auto& n : pkg->nodes) pins += n.pins.size();
    benchmark::DoNotOptimize(pkg);
  }
  state.counters["pins"] = static_cast<double>(pins);
  state.counters["peak_MiB"] = static_cast<double>(g_heap_peak) / (1 << 20);
  state.counters["input_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadBlueprintWithPins(benchmark::State& state) { read(state, with_pins()); }
BENCHMARK(BM_ReadBlueprintWithPins)->Unit(benchmark::kMillisecond);

void BM_ReadBlueprintWithoutPins(benchmark::State& state) { read(state, without_pins()); }
BENCHMARK(BM_ReadBlueprintWithoutPins)->Unit(benchmark::kMillisecond);

void BM_BaselineHashPass(benchmark::State& state) {
  const std::string& bytes = with_pins();
  for (auto _ : state) benchmark::DoNotOptimize(tw::uasset::fnv1a64(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BaselineHashPass)->Unit(benchmark::kMillisecond);

}  // namespace
