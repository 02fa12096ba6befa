#pragma once
// A loopback HTTP server that answers the Git LFS lock requests (list,
// create, verify, unlock) from an in-memory table, so that lock commands
// run against a real git-lfs client. Content transfers are not served.

#include <mutex>
#include <string>
#include <vector>

#include "loopback_listener.hpp"

namespace tw::test {

struct ServedLock {
  std::string id;
  std::string path;
  std::string owner;  // empty: the lock is sent without an owner
  std::string locked_at;
};

class LfsLockServer {
 public:
  // Listens on 127.0.0.1 at a free port. Locks it creates belong to
  // `owner_name` (the server has no accounts).
  explicit LfsLockServer(std::string owner_name);
  ~LfsLockServer();
  LfsLockServer(const LfsLockServer&) = delete;
  LfsLockServer& operator=(const LfsLockServer&) = delete;

  // The value for `lfs.url`: http://127.0.0.1:<port>/r.git/info/lfs
  std::string lfs_url() const;
  void add_lock(ServedLock lock);
  std::vector<ServedLock> locks() const;

 private:
  void serve(int fd);
  std::string answer(const std::string& method, const std::string& target, const std::string& body);

  std::string owner_name_;
  mutable std::mutex mutex_;
  std::vector<ServedLock> locks_;
  int next_id_ = 1;
  LoopbackListener listener_;  // last: built after what it serves
};

}  // namespace tw::test
