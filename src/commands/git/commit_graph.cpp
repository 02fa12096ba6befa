/*
 * Runs git log for one page of history and turns its lines into commits, either as a list or
 * straight into JSON text. Both ways start from graph_request and parse_graph_line, so they read
 * the same fields and pass over the same malformed lines. read_commit_graph waits for the whole
 * output and leaves the JSON to commit_graph_reply, while commit_graph_json writes each commit as
 * its line completes and holds no list of them.
 */
#include "commands/git/commit_graph.hpp"

#include "git/checks.hpp"
#include "git/git_text.hpp"
#include "git/runner.hpp"
#include "core/process.hpp"
#include "core/text.hpp"

namespace tw {

// Author and message sit under "commit", apart from "sha" and "parents"; write_json has to produce
// this same nesting.
Json to_json(const GraphCommit& c) {
  Json author;
  author["name"] = c.commit.author.name;
  author["date"] = c.commit.author.date;
  author["email"] = c.commit.author.email;
  Json detail;
  detail["author"] = std::move(author);
  detail["message"] = c.commit.message;
  Json parents = Json::array();
  for (const auto& p : c.parents) {
    Json pj;
    pj["sha"] = p.sha;
    parents.push_back(std::move(pj));
  }
  Json j;
  j["sha"] = c.sha;
  j["commit"] = std::move(detail);
  j["parents"] = std::move(parents);
  return j;
}

// The format gives six fields split by five NULs, in the order parse_graph_line indexes them:
// hash, parents, name, e-mail, date, subject. A change to the format needs the same change there.
std::vector<std::string> commit_graph_args(std::uint32_t limit, std::uint32_t skip) {
  // The final "--": a file named HEAD in the work tree must not make the
  // revision ambiguous.
  return {"log",        kUtf8Messages, "HEAD", "--branches", "--remotes", "--tags", "--format=%H%x00%P%x00%an%x00%ae%x00%aI%x00%s",
          "--topo-order", "-n", std::to_string(limit), "--skip", std::to_string(skip), "--"};
}

// Keys come in the order to_json sets them, since both replies must have the same bytes. A field
// added to one has to be added to the other.
void write_json(JsonWriter& w, const GraphCommit& c) {
  w.begin_object();
  w.key("sha");
  w.string(c.sha);
  w.key("commit");
  w.begin_object();
  w.key("author");
  w.begin_object();
  w.key("name");
  w.string(c.commit.author.name);
  w.key("date");
  w.string(c.commit.author.date);
  w.key("email");
  w.string(c.commit.author.email);
  w.end_object();
  w.key("message");
  w.string(c.commit.message);
  w.end_object();
  w.key("parents");
  w.begin_array();
  for (const auto& p : c.parents) {
    w.begin_object();
    w.key("sha");
    w.string(p.sha);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

namespace {

// One output line as a commit; nullopt for a line of fewer than six fields.
std::optional<GraphCommit> parse_graph_line(std::string_view line) {
    std::string_view f[6];
    std::size_t n = 0;
    std::size_t pos = 0;
    // Each pass takes the text up to the next NUL, and the last field runs to the end of the line.
    // A root commit's empty parent list lies between two NULs and still counts as a field, so the
    // line is kept; a line with only four NULs gives five fields and is dropped.
    while (n < 6) {
      std::size_t nul = line.find('\0', pos);
      f[n++] = line.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos);
      if (nul == std::string_view::npos) break;
      pos = nul + 1;
    }
    if (n < 6) return std::nullopt;
    GraphCommit c;
    c.sha = f[0];
    c.commit.author.name = f[2];
    c.commit.author.email = f[3];
    c.commit.author.date = f[4];
    c.commit.message = f[5];
    // The parents are one field of hashes with spaces between: two hashes give two entries in
    // git's order, an empty field gives none.
    for (auto p : split_white_space(f[1])) c.parents.push_back(GraphParent{std::string(p)});
    return c;
}

ProcessRequest graph_request(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip) {
  ProcessRequest req;
  req.argv = {"git"};
  auto args = commit_graph_args(limit, skip);
  req.argv.insert(req.argv.end(), args.begin(), args.end());
  req.cwd = repo_path;
  auto env = git_environment(false);
  req.env_set = std::move(env.set);
  req.env_unset = std::move(env.unset);
  return req;
}

}  // namespace

std::vector<GraphCommit> parse_commit_graph(std::string_view output) {
  std::vector<GraphCommit> out;
  for (std::string_view line : output_lines(output))
    if (auto c = parse_graph_line(line)) out.push_back(std::move(*c));
  return out;
}

Result<ByteBuffer> commit_graph_json(const std::string& repo_path, std::uint32_t limit, std::uint32_t skip) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  JsonWriter w;
  w.begin_array();
  // The outer array is the reply and this inner one the commits; the empty array written at the
  // end is its second element.
  w.begin_array();
  // A chunk can end in the middle of a line, so the text goes through the line splitter first. A
  // line that does not parse writes nothing, which keeps the array well formed.
  LineStream lines([&](std::string_view line) {
    if (auto c = parse_graph_line(line)) write_json(w, *c);
  });
  ProcessRequest req = graph_request(repo_path, limit, skip);
  req.on_stdout = [&](std::string_view chunk) {
    lines.feed(chunk);
    return true;
  };
  auto run = run_process(req);
  if (!run) return fail("Failed to run git log: " + run.error());
  // By now part of the array may be written. The writer is local, so returning here drops it and
  // the caller gets only the error.
  if (!run->success()) return fail("Git log failed: " + lossy_utf8(run->err));
  // Must come before the commit array is closed, so that a line still held back lands inside it.
  lines.finish();
  w.end_array();
  w.begin_array();
  w.end_array();
  w.end_array();
  return w.take();
}

Result<std::vector<GraphCommit>> read_commit_graph(const std::string& repo_path, std::uint32_t limit,
                                                   std::uint32_t skip) {
  if (!is_git_repo(repo_path)) return fail(kNotARepo);
  auto run = run_process(graph_request(repo_path, limit, skip));
  if (!run) return fail("Failed to run git log: " + run.error());
  if (!run->success()) return fail("Git log failed: " + lossy_utf8(run->err));
  return parse_commit_graph(lossy_utf8(run->out));
}

Json commit_graph_reply(const std::vector<GraphCommit>& commits) {
  Json reply = Json::array();
  reply.push_back(list_json(commits));
  reply.push_back(Json::array());
  return reply;
}

}  // namespace tw
