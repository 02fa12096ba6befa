#include "commands/git/branch_list.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace tw {
namespace {

bool is_symbolic_head_name(std::string_view name) {
  return name == "HEAD" || (name.size() > 4 && ends_with(name, "/HEAD"));
}

// Runs git with its output read into `raw`, a buffer that grows without
// copying (the listing of tens of thousands of references is a megabyte),
// and decoded as run_git decodes it: the text is `raw` itself, or `decoded`
// where git printed invalid UTF-8.
Result<std::string_view> read_listing(const std::string& repo_path, const GitArgs& args, ByteBuffer& raw,
                                      std::string& decoded) {
  TW_CHECK(run_git_streaming(repo_path, args, [&](std::string_view chunk) { raw.append(chunk); }));
  if (is_valid_utf8(raw.view())) return raw.view();
  decoded = lossy_utf8(raw.view());
  return std::string_view(decoded);
}

}  // namespace

Json to_json(const BranchInfo& branch) {
  Json j;
  j["name"] = branch.name;
  j["is_remote"] = branch.is_remote;
  j["is_current"] = branch.is_current;
  return j;
}

void write_json(JsonWriter& w, const BranchView& branch) {
  w.begin_object();
  w.key("name");
  w.string(branch.name);
  w.key("is_remote");
  w.boolean(branch.is_remote);
  w.key("is_current");
  w.boolean(branch.is_current);
  w.end_object();
}

void write_json(JsonWriter& w, const BranchInfo& branch) {
  write_json(w, BranchView{branch.name, branch.is_remote, branch.is_current});
}

Status for_each_branch(const std::string& repo_path, const std::function<void(const BranchView&)>& visit) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  TW_TRY(std::string current_out, run_git(repo_path, {"branch", "--show-current"}));
  const std::string_view current = trim(current_out);
  ByteBuffer raw;
  std::string decoded;
  TW_TRY(const std::string_view refs,
         read_listing(repo_path, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes"}, raw, decoded));

  for (std::string_view listed : lines(refs)) {
    std::string_view line = trim(listed);
    if (line.size() < 11) continue;
    BranchView branch;
    if (starts_with(line, "refs/heads/")) {
      branch.name = line.substr(11);
    } else if (line.size() >= 13 && starts_with(line, "refs/remotes/")) {
      branch.name = line.substr(13);
      branch.is_remote = true;
    } else {
      continue;
    }
    if (is_symbolic_head_name(branch.name)) continue;
    branch.is_current = !branch.is_remote && branch.name == current;
    visit(branch);
  }
  return {};
}

Result<std::vector<BranchInfo>> list_branches(const std::string& repo_path) {
  std::vector<BranchInfo> branches;
  TW_CHECK(for_each_branch(repo_path, [&](const BranchView& b) {
    branches.push_back(BranchInfo{std::string(b.name), b.is_remote, b.is_current});
  }));
  return branches;
}

Result<ByteBuffer> branches_json(const std::string& repo_path) {
  // Written from views of git's output: no record and no copied name per
  // branch, of which a large repository has tens of thousands.
  JsonWriter w;
  w.begin_array();
  TW_CHECK(for_each_branch(repo_path, [&](const BranchView& b) { write_json(w, b); }));
  w.end_array();
  return w.take();
}

std::optional<RefLabel> parse_ref_label_line(std::string_view raw) {
  std::string_view line = trim(raw);
  if (line.empty()) return std::nullopt;
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view object = line.substr(0, first);
  std::string_view peeled = line.substr(first + 1, second - first - 1);
  std::string_view ref = line.substr(second + 1);

  const bool is_tag = starts_with(ref, "refs/tags/");
  // An annotated tag is drawn at the commit it tags, not at the tag object.
  std::string_view hash = is_tag && !peeled.empty() ? peeled : object;
  if (ref.size() < 10) return std::nullopt;
  if (is_tag) return RefLabel{hash, "tag:", ref.substr(10)};
  if (ref.size() >= 13 && starts_with(ref, "refs/remotes/")) {
    std::string_view rest = ref.substr(13);
    if (is_symbolic_head_name(rest)) return std::nullopt;
    return RefLabel{hash, "remote:", rest};
  }
  if (ref.size() >= 11 && starts_with(ref, "refs/heads/")) return RefLabel{hash, "", ref.substr(11)};
  return std::nullopt;
}

namespace {

// The first eight bytes of a hash as a number that orders as the bytes do
// (missing bytes count as zero, so a tie still needs the full comparison).
std::uint64_t leading_bytes(std::string_view hash) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = v << 8 | (i < hash.size() ? static_cast<unsigned char>(hash[i]) : 0u);
  return v;
}

}  // namespace

void write_ref_labels(JsonWriter& w, const std::vector<RefLabel>& labels) {
  // Grouped by a stable sort rather than a map of hash -> names: for the
  // ~14,000 references of a large repository the map's allocations and key
  // copies cost more than git's whole listing. Stable, so each commit's
  // labels keep the order they were found in. The sort compares the
  // leading bytes kept beside each label, and reads the hashes (scattered
  // over git's output) only on a tie.
  struct Keyed {
    std::uint64_t lead;
    const RefLabel* label;
  };
  std::vector<Keyed> order;
  order.reserve(labels.size());
  for (const RefLabel& l : labels) order.push_back({leading_bytes(l.hash), &l});
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    return a.lead != b.lead ? a.lead < b.lead : a.label->hash < b.label->hash;
  });
  std::string text;  // one label's text, reused
  w.begin_object();
  for (std::size_t i = 0; i < order.size(); ++i) {
    const RefLabel& l = *order[i].label;
    if (i == 0 || l.hash != order[i - 1].label->hash) {
      if (i != 0) w.end_array();
      w.escaped_key(l.hash);
      w.begin_array();
    }
    text.assign(l.prefix);
    text.append(l.name);
    w.string(text);
  }
  if (!order.empty()) w.end_array();
  w.end_object();
}

Result<ByteBuffer> ref_labels_json(const std::string& repo_path) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  // refs/stash is listed (and gives no label) only to learn whether there
  // is a stash list to read: without it `git stash list` prints nothing,
  // and its run (a second git inside) is saved.
  ByteBuffer raw;
  std::string decoded;
  TW_TRY(const std::string_view refs,
         read_listing(repo_path,
                      {"for-each-ref", "--format=%(objectname) %(*objectname) %(refname)", "refs/heads",
                       "refs/remotes", "refs/tags", "refs/stash"},
                      raw, decoded));
  const std::vector<std::string_view> ref_lines = lines(refs);
  std::vector<RefLabel> labels;
  labels.reserve(ref_lines.size() + 1);
  bool has_stash = false;
  for (std::string_view line : ref_lines) {
    if (auto label = parse_ref_label_line(line)) labels.push_back(*label);
    else if (ends_with(trim(line), " refs/stash")) has_stash = true;
  }

  // A repository without commits has no HEAD; that is no failure.
  std::string head;
  if (auto out = run_git(repo_path, {"rev-parse", "HEAD"})) head = std::move(*out);
  if (std::string_view hash = trim(head); !hash.empty()) labels.push_back({hash, "", "HEAD"});

  std::string stashes;
  if (has_stash) {
    if (auto out = run_git(repo_path, {"stash", "list", kUtf8Messages, "--format=%H %gd"})) stashes = std::move(*out);
  }
  for (std::string_view raw : lines(stashes)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    labels.push_back({line.substr(0, blank), "", line.substr(blank + 1)});
  }
  JsonWriter w;
  // The reply is about as long as the listing it is made from.
  w.reserve(refs.size() + 16 * labels.size() + 16);
  write_ref_labels(w, labels);
  return w.take();
}

}  // namespace tw
