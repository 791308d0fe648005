// An Env whose files live in memory, for tests and fuzzing.
//
// It models what survives a power cut. Each file keeps two images: what has
// been written and what was last synced (File::Sync). The directory, too, has
// a current and a durable state: creating or removing a file is durable only
// after SyncParentDir in its directory. SimulateCrash() throws away everything
// not durable, so a missing sync of data or of a directory shows up as lost
// or resurrected files.
//
// Not thread-safe. The MemEnv must outlive every File and FileLock it hands
// out. Paths are plain strings: "a/b" lives in directory "a", "b" in "".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jet/env.h"

namespace jet {

class MemEnv : public Env {
 public:
  MemEnv();
  ~MemEnv() override;

  // Files only (no links, no pipes): FileOptions::follow_links changes
  // nothing. kCreateNew sets the permissions given; other files are 0644.
  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) override;
  // A file that appears in the directory at File::LinkAs, durably at the
  // next SyncParentDir; a crash before loses it whole.
  std::unique_ptr<File> CreateUnnamedFile(const std::string& path) override;
  bool FileExists(const std::string& path) override;
  void RemoveFile(const std::string& path) override;
  void RenameNoReplace(const std::string& from, const std::string& to) override;
  void SyncParentDir(const std::string& path) override;
  // Locks are per path of this MemEnv: a second LockExclusive of a path
  // throws kBusy until the first lock is destroyed, as if another process
  // held it.
  std::unique_ptr<FileLock> LockExclusive(const std::string& path) override;
  // The readers' and the pending lock, likewise: each handed-out lock counts
  // as another program's, shared ones coexist, an exclusive one stands alone.
  std::unique_ptr<FileLock> LockReaders(const std::string& path, bool exclusive) override;
  std::unique_ptr<FileLock> LockPending(const std::string& path, bool exclusive) override;

  // Time stands still but for SleepMicros, which moves it on at once and
  // then calls the hook set by OnSleep: the moment another program acts
  // while this one waits for a lock (lock, read, write, let go).
  uint64_t NowMicros() override { return now_micros_; }
  void SleepMicros(uint64_t micros) override;
  void OnSleep(std::function<void()> hook) { on_sleep_ = std::move(hook); }

  // A power cut followed by a restart. Directories go back to their state at
  // their last SyncParentDir. Files lose what was written since their last
  // Sync, except those named in `kept_unsynced`, whose writes all reached the
  // disk anyway (the system may write back dirty data at any time, so a crash
  // may keep one file's unsynced writes and lose another's). Locks are
  // released; Files opened before the crash throw kIOError when used.
  void SimulateCrash(const std::vector<std::string>& kept_unsynced = {});

  // Makes `path` user `uid`'s, another user than the one running (whose
  // id is kUser): it opens read-only only (kReadWrite throws kIOError with
  // Cause::kPermission) and Info().owned is false. It may still be
  // removed, as from a folder the user can write.
  static constexpr uint32_t kUser = 1000;
  void GiveToAnotherUser(const std::string& path, uint32_t uid = kUser + 1);
  // The names of every file, in order.
  std::vector<std::string> FileNames() const;

  // The current contents of `path`; throws kFileNotFound.
  std::string ReadAll(const std::string& path);
  // Sets the contents of `path` to `bytes`, creating it if needed; the
  // contents and the file's name are durable.
  void WriteAll(const std::string& path, std::string_view bytes);

 private:
  struct FileState;
  class MemFile;
  class MemLock;

  // The directory as it is now and as it would be found after a crash.
  // Both map to shared states: one file, two names for it.
  std::map<std::string, std::shared_ptr<FileState>> files_;
  std::map<std::string, std::shared_ptr<FileState>> durable_files_;
  enum LockKind { kWriter, kReaders, kPending };
  struct LockState {
    uint64_t exclusive = 0;  // id of the exclusive holder, or 0
    uint64_t shared = 0;     // how many share it
  };
  std::unique_ptr<FileLock> Lock(const std::string& path, LockKind kind, bool exclusive, const char* busy);
  std::map<std::pair<std::string, LockKind>, LockState> locks_;
  uint64_t next_lock_id_ = 1;
  uint64_t now_micros_ = 0;
  std::function<void()> on_sleep_;
  bool sleeping_ = false;  // the hook's own waits call no hook
  uint64_t crashes_ = 0;  // Files and locks remember the count they were made at
};

}  // namespace jet
