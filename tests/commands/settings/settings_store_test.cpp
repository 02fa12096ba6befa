#include "commands/settings/settings_store.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <functional>
#include <thread>

#include "support/temp_repo.hpp"
#include "support/test_files.hpp"
#include "support/test_env.hpp"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::slurp;
using test::put;

std::string store_error(const Status& s) { return s.ok() ? std::string() : s.error(); }

TEST(SettingsStore, StoreNames) {
  TempDir dir;
  const std::string bad = "Invalid settings store name";
  struct Row {
    std::string name, want;
  };
  std::vector<Row> rows = {
      {"tarnwell-settings", ""}, {"tarnwell-repos", ""},     {"A_z-09", ""},  {std::string(64, 'a'), ""},
      {std::string(65, 'a'), bad}, {"", bad},                {"a.b", bad},    {"a/b", bad},
      {"a b", bad},              {"caf\xc3\xa9", bad},       {"..", bad},     {"../x", bad},
      {"a\\b", bad},             {std::string("a\0b", 3), bad}, {"x\n", bad},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto p = settings_store_path(dir.path(), r.name);
    EXPECT_EQ(p.ok() ? std::string() : p.error(), r.want);
    if (p) {
      EXPECT_EQ(*p, dir.path() / (r.name + ".json"));
    }
    // Both commands refuse the same names before touching anything.
    EXPECT_EQ(store_error(write_settings_file(dir.path(), r.name, "{}")), r.want);
    auto read = read_settings_file(dir.path(), r.name);
    EXPECT_EQ(read.ok() ? std::string() : read.error(), r.want);
  }
  // Nothing but the accepted stores was written.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "tarnwell-settings.json" || n == "tarnwell-repos.json" || n == "A_z-09.json" ||
                n == std::string(64, 'a') + ".json")
        << n;
  }
}

TEST(SettingsStore, UnknownConfigurationFolder) {
  for (const fs::path& dir : {fs::path(), fs::path("relative/tarnwell")}) {
    SCOPED_TRACE(dir.string());
    auto w = write_settings_file(dir, "tarnwell-settings", "{}");
    ASSERT_FALSE(w.ok());
    EXPECT_TRUE(w.error().starts_with("Failed to resolve app config directory: ")) << w.error();
    auto r = read_settings_file(dir, "tarnwell-settings");
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("Failed to resolve app config directory: ")) << r.error();
  }
}

TEST(SettingsStore, WritesAndReadsBack) {
  struct Row {
    std::string content;
    std::optional<std::string> read;
  };
  std::vector<Row> rows = {
      {R"({"state":{"theme":"dark"},"version":3})", R"({"state":{"theme":"dark"},"version":3})"},
      {"  \n{\"a\":1}\n\t", "  \n{\"a\":1}\n\t"},  // kept exactly, not trimmed
      {"not json at all", "not json at all"},
      {"", std::nullopt},
      {" \n\t\r\n ", std::nullopt},
      {"\xe2\x80\x83\xc2\xa0", std::nullopt},  // Unicode spaces only
      {"caf\xc3\xa9 \xf0\x9f\x90\x9f", "caf\xc3\xa9 \xf0\x9f\x90\x9f"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.content);
    TempDir dir;
    fs::path folder = dir.path() / "deep" / "tarnwell";  // created with its parents
    ASSERT_TRUE(write_settings_file(folder, "tarnwell-settings", r.content).ok());
    EXPECT_EQ(slurp(folder / "tarnwell-settings.json"), r.content);
    EXPECT_FALSE(fs::exists(folder / "tarnwell-settings.json.tmp"));
    auto read = read_settings_file(folder, "tarnwell-settings");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, r.read);
  }
}

TEST(SettingsStore, MissingStoreReadsAsNull) {
  TempDir dir;
  for (const fs::path& folder : {dir.path(), dir.path() / "never-created"}) {
    auto read = read_settings_file(folder, "tarnwell-repos");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, std::nullopt);
  }
}

TEST(SettingsStore, ReplacesTheWholeContent) {
  TempDir dir;
  ASSERT_TRUE(write_settings_file(dir.path(), "s", std::string(10000, 'x')).ok());
  ASSERT_TRUE(write_settings_file(dir.path(), "s", "short").ok());
  EXPECT_EQ(slurp(dir.path() / "s.json"), "short");
  // A file at the old fixed temporary name plays no part: every write makes
  // a temporary file of its own.
  put(dir.path() / "s.json.tmp", "leftover from a failed write, longer than the new content");
  ASSERT_TRUE(write_settings_file(dir.path(), "s", "new").ok());
  EXPECT_EQ(slurp(dir.path() / "s.json"), "new");
  EXPECT_EQ(slurp(dir.path() / "s.json.tmp"), "leftover from a failed write, longer than the new content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(SettingsStore, ReadFailures) {
  TempDir dir;
  put(dir.path() / "latin1.json", "caf\xe9");
  fs::create_directory(dir.path() / "folder.json");
  struct Row {
    std::string name, want;
  };
  for (const Row& r : std::vector<Row>{
           {"latin1", "Failed to read settings file: stream did not contain valid UTF-8"},
           {"folder", "Failed to read settings file: Is a directory (os error 21)"},
       }) {
    SCOPED_TRACE(r.name);
    auto read = read_settings_file(dir.path(), r.name);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), r.want);
  }
  // A configuration folder that cannot be looked into is an error, not a
  // store that was never written.
  fs::create_directory_symlink("loop", dir.path() / "loop");
  for (const Row& r : std::vector<Row>{
           {(dir.path() / "loop").string(), "Failed to read settings file: Too many levels of symbolic links (os error 40)"},
           {(dir.path() / std::string(300, 'n')).string(), "Failed to read settings file: File name too long (os error 36)"},
       }) {
    SCOPED_TRACE(r.name.substr(0, 80));
    auto read = read_settings_file(r.name, "store");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), r.want);
  }
}

TEST(SettingsStore, WriteFailuresKeepTheOldContent) {
  struct Row {
    std::string label;
    std::function<void(const fs::path&)> arrange;
    std::string folder;  // below the temp folder
    std::string want;
  };
  std::vector<Row> rows = {
      {"folder is a file", [](const fs::path& d) { put(d / "cfg", "a file"); }, "cfg",
       "Failed to create settings directory: Not a directory (os error 20)"},
      {"store file is a FIFO",
       [](const fs::path& d) {
         fs::create_directories(d / "cfg");
         ASSERT_EQ(::mkfifo((d / "cfg" / "s.json").c_str(), 0600), 0);
       },
       "cfg", "Failed to write settings file: not a regular file"},
      {"store file is a folder",
       [](const fs::path& d) {
         fs::create_directories(d / "cfg" / "s.json");
         put(d / "cfg" / "s.json" / "inside", "old");
       },
       "cfg", "Failed to finalize settings file: Is a directory (os error 21)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    TempDir dir;
    r.arrange(dir.path());
    EXPECT_EQ(store_error(write_settings_file(dir.path() / r.folder, "s", "new")), r.want);
    fs::path store = dir.path() / r.folder / "s.json";
    if (fs::is_regular_file(store)) {
      EXPECT_EQ(slurp(store), "old");
    }
    if (fs::is_directory(store)) {
      EXPECT_EQ(slurp(store / "inside"), "old");
    }
  }
}

// A dotfiles manager keeps the store files elsewhere and links them into
// the settings folder: the links are followed, the target is replaced where
// it is (its temporary file beside it) and the link stays.
TEST(SettingsStore, LinkedStoreFilesAreFollowed) {
  TempDir home;
  const fs::path folder = home.path() / "config" / "tarnwell";
  const fs::path dotfiles = home.path() / "dotfiles";
  fs::create_directories(folder);
  fs::create_directories(dotfiles / "nested");
  put(dotfiles / "s.json", "{\"old\":1}");
  put(dotfiles / "nested" / "r.json", "{\"r\":1}");
  fs::create_symlink(dotfiles / "s.json", folder / "s.json");                     // absolute
  fs::create_symlink("../../dotfiles/nested/hop.json", folder / "r.json");        // relative, two hops
  fs::create_symlink("r.json", dotfiles / "nested" / "hop.json");
  fs::create_symlink(dotfiles / "not-yet.json", folder / "n.json");               // dangling
  fs::create_symlink("/dev/zero", folder / "z.json");

  auto read = read_settings_file(folder, "s");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->value_or("none"), "{\"old\":1}");
  EXPECT_EQ(read_settings_file(folder, "r")->value_or("none"), "{\"r\":1}");
  EXPECT_FALSE(read_settings_file(folder, "n")->has_value());

  for (const char* name : {"s", "r", "n"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_settings_file(folder, name, std::string("{\"new\":\"") + name + "\"}").ok());
    EXPECT_EQ(read_settings_file(folder, name)->value_or("none"), std::string("{\"new\":\"") + name + "\"}");
    EXPECT_TRUE(fs::is_symlink(folder / (std::string(name) + ".json")));
  }
  EXPECT_EQ(slurp(dotfiles / "s.json"), "{\"new\":\"s\"}");
  EXPECT_EQ(slurp(dotfiles / "nested" / "r.json"), "{\"new\":\"r\"}");
  EXPECT_EQ(slurp(dotfiles / "not-yet.json"), "{\"new\":\"n\"}");
  EXPECT_TRUE(fs::is_symlink(dotfiles / "nested" / "hop.json"));
  // Nothing but the targets themselves in their folders: no temporary file.
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dotfiles)) names.push_back(e.path().lexically_relative(dotfiles).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"nested", "nested/hop.json", "nested/r.json", "not-yet.json", "s.json"}));

  // A link to something that is not a regular file is still refused.
  EXPECT_EQ(store_error(write_settings_file(folder, "z", "{}")), "Failed to write settings file: not a regular file");
  auto zero = read_settings_file(folder, "z");
  ASSERT_FALSE(zero.ok());
  EXPECT_EQ(zero.error(), "Failed to read settings file: not a regular file");
}

TEST(SettingsStore, ConcurrentWritesEachLandWhole) {
  TempDir dir;
  const std::string a(200000, 'a'), b(100000, 'b');
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (const std::string* content : {&a, &b, &a, &b}) {
    writers.emplace_back([&, content] {
      for (int i = 0; i < 20; ++i)
        if (!write_settings_file(dir.path(), "tarnwell-settings", *content).ok()) ++failures;
    });
  }
  // Readers never see a partial file.
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) {
      auto r = read_settings_file(dir.path(), "tarnwell-settings");
      ASSERT_TRUE(r.ok()) << r.error();
      if (*r) {
        EXPECT_TRUE(**r == a || **r == b);
      }
    }
  });
  for (auto& t : writers) t.join();
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  std::string final_content = slurp(dir.path() / "tarnwell-settings.json");
  EXPECT_TRUE(final_content == a || final_content == b);
  EXPECT_FALSE(fs::exists(dir.path() / "tarnwell-settings.json.tmp"));
}

TEST(SettingsStore, ThroughTheDispatcher) {
  // The dispatcher gives the handlers the test HOME's configuration folder.
  const std::string name = "dispatch-roundtrip-store";
  auto missing = test::invoke("read_settings_file", {{"storeName", name}});
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_TRUE(missing->is_null());
  auto w = test::invoke("write_settings_file", {{"storeName", name}, {"content", "{\"state\":{},\"version\":0}"}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_TRUE(w->is_null());
  auto r = test::invoke("read_settings_file", {{"storeName", name}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json("{\"state\":{},\"version\":0}"));
  EXPECT_EQ(slurp(test::test_home() / ".config" / "tarnwell" / (name + ".json")), "{\"state\":{},\"version\":0}");
  auto bad = test::invoke("write_settings_file", {{"storeName", "../escape"}, {"content", "x"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Invalid settings store name");
}

}  // namespace
}  // namespace tw
