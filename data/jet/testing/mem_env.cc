/*
 * Keeps files in memory as shared states, found by name through one map for the directory as it is
 * and another for what a crash would leave. Open files hold the state itself, so handles on one
 * file see each other's writes at once. Sync copies a file's contents to its durable image and
 * SyncParentDir copies names to the durable map; SimulateCrash restores from both. Locks live in a
 * separate table keyed by path and kind. A crash count, raised at each crash, tells old handles
 * and lock holders that their world is gone.
 */
#include "jet/testing/mem_env.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "jet/error.h"

namespace jet {
namespace {

// "a/b/c" gives "a/b"; both "b" and "/b" give the empty string and so count as one directory.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

struct MemEnv::FileState {
  std::vector<uint8_t> data;    // as written
  std::vector<uint8_t> synced;  // as of the last Sync
  uint64_t changes = 1;         // bumped by every write and truncate
  uint32_t permissions = 0644;
  bool foreign = false;         // another user's
  uint32_t owner = MemEnv::kUser;
};

class MemEnv::MemFile final : public File {
 public:
  MemFile(MemEnv* env, std::string path, std::shared_ptr<FileState> state, bool writable)
      : env_(env), path_(std::move(path)), state_(std::move(state)), writable_(writable),
        crashes_(env->crashes_) {}

  uint64_t Size() override {
    CheckAlive();
    return state_->data.size();
  }

  // Returns fewer bytes at the end of the file: asking for 4 at offset 8 of a 10-byte file gives
  // 2, and from offset 10 on gives 0.
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override {
    CheckAlive();
    const auto& data = state_->data;
    if (offset >= data.size()) return 0;
    size_t got = std::min<uint64_t>(n, data.size() - offset);
    std::memcpy(buf, data.data() + offset, got);
    return got;
  }

  void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
    CheckWritable();
    auto& data = state_->data;
    // Must come before data.data() is taken, as growing may move the bytes. Writing 4 bytes at
    // offset 10 of a 3-byte file makes it 14 long, with zeros in 3 to 9.
    if (offset + n > data.size()) data.resize(offset + n);  // a hole reads as zeros
    std::memcpy(data.data() + offset, buf, n);
    ++state_->changes;
  }

  void Truncate(uint64_t size) override {
    CheckWritable();
    state_->data.resize(size);
    ++state_->changes;
  }

  uint64_t ChangeStamp() override {
    CheckAlive();
    return state_->changes;
  }

  FileInfo Info() override {
    CheckAlive();
    uint64_t links = 0;
    // Counts the current names of this state: 0 for a file that was removed or not yet linked. The
    // state's address, passed below, is the same for every handle on the file.
    for (const auto& [name, state] : env_->files_) links += state == state_;
    return {state_->permissions, !state_->foreign, links, 1, uint64_t(reinterpret_cast<uintptr_t>(state_.get())),
            state_->owner};
  }

  void LinkAs(const std::string& path) override {
    CheckAlive();
    if (!unnamed_) File::LinkAs(path);
    if (env_->files_.count(path)) Throw(ErrorKind::kInvalidArgument, "file already exists: " + path, Cause::kExists);
    // The directory now shares the state this handle holds, so contents written before and after
    // the link are both seen under the new name.
    env_->files_[path] = state_;
    path_ = path;
    unnamed_ = false;
  }
  void set_unnamed() { unnamed_ = true; }

  // Covers the whole shared state, including what other handles wrote, and works on a read-only
  // handle too. The file's name is left as durable as it was.
  void Sync() override {
    CheckAlive();
    state_->synced = state_->data;
  }

 private:
  // The count only rises, so a handle from before a crash stays dead even if its file survived.
  void CheckAlive() const {
    if (crashes_ != env_->crashes_) Throw(ErrorKind::kIOError, path_ + " was opened before the crash");
  }
  void CheckWritable() const {
    CheckAlive();
    if (!writable_) Throw(ErrorKind::kIOError, "cannot write " + path_ + ": opened read-only");
  }

  MemEnv* env_;
  std::string path_;
  std::shared_ptr<FileState> state_;  // kept alive after a remove, as on POSIX
  bool writable_;
  uint64_t crashes_;
  bool unnamed_ = false;
};

// One holder: what it holds of each lock, counted in the MemEnv's table.
class MemEnv::MemLocks final : public FileLocks {
 public:
  MemLocks(MemEnv* env, std::string path, bool writable, uint64_t id)
      : env_(env), path_(std::move(path)), writable_(writable), id_(id), crashes_(env->crashes_) {}
  ~MemLocks() override { Unlock(kWriter | kReaders | kPending); }

  // Bit i of `which` stands for LockKind(i). A holder may change the mode of a lock it has, in
  // either direction, as long as no other holder conflicts.
  void Lock(unsigned which, bool exclusive) override {
    if (which & kWriter) exclusive = true;
    if (exclusive && !writable_)
      Throw(ErrorKind::kInvalidArgument, "cannot lock " + path_ + " exclusive: its locks are open read-only");
    // A crash has let go of everything held before it.
    if (crashes_ != env_->crashes_) {
      // Without this, a lock held before the crash would still look held and the loops below would
      // skip it, though the table no longer lists it.
      std::fill(std::begin(held_), std::end(held_), kNone);
      crashes_ = env_->crashes_;
    }
    const Mode want = exclusive ? kExclusive : kShared;
    // All or none: every lock is checked before any is taken.
    for (int i = 0; i < 3; ++i) {
      if (!(which & (1u << i)) || held_[i] == want) continue;
      auto it = env_->locks_.find({path_, LockKind(i)});
      if (it == env_->locks_.end()) continue;
      const LockState& state = it->second;
      // The holder's own share does not stand in its way: with a count of 1 that is its own, going
      // exclusive succeeds; with a count of 2 another holder remains and it is busy.
      const uint64_t others_shared = state.shared - (held_[i] == kShared ? 1 : 0);
      const bool other_exclusive = state.exclusive != 0 && state.exclusive != id_;
      if (other_exclusive || (exclusive && others_shared != 0)) ThrowLocksBusy(path_, which, exclusive);
    }
    for (int i = 0; i < 3; ++i) {
      if (!(which & (1u << i)) || held_[i] == want) continue;
      // Gives up the old mode first. This may erase the table entry, so the reference below is
      // taken only afterwards.
      Release(i);
      LockState& state = env_->locks_[{path_, LockKind(i)}];
      if (exclusive) {
        state.exclusive = id_;
      } else {
        ++state.shared;
      }
      held_[i] = want;
    }
  }

  void Unlock(unsigned which) override {
    for (int i = 0; i < 3; ++i) {
      if (which & (1u << i)) Release(i);
    }
  }

 private:
  enum Mode { kNone, kShared, kExclusive };

  void Release(int i) {
    const Mode held = std::exchange(held_[i], kNone);
    // A crash has dropped every lock; the path may be locked anew since.
    if (held == kNone || crashes_ != env_->crashes_) return;
    auto it = env_->locks_.find({path_, LockKind(i)});
    if (it == env_->locks_.end()) return;
    if (held == kExclusive) {
      if (it->second.exclusive == id_) it->second.exclusive = 0;
    } else {
      --it->second.shared;
    }
    // Idle entries are erased, so a missing entry means that nobody holds the lock.
    if (it->second.exclusive == 0 && it->second.shared == 0) env_->locks_.erase(it);
  }

  MemEnv* env_;
  std::string path_;
  bool writable_;
  uint64_t id_;
  uint64_t crashes_;
  Mode held_[3] = {kNone, kNone, kNone};
};

MemEnv::MemEnv() = default;
MemEnv::~MemEnv() = default;

// kCreateNew insists on a new name, kCreate makes or empties the file, and the other modes need it
// to exist. Emptying acts on the shared state, so handles already open see it too. New names enter
// only the current directory.
std::unique_ptr<File> MemEnv::OpenFile(const std::string& path, OpenMode mode, const FileOptions& options) {
  auto it = files_.find(path);
  if (mode == OpenMode::kCreateNew) {
    if (it != files_.end()) Throw(ErrorKind::kIOError, "cannot open " + path + ": File exists", Cause::kExists);
    it = files_.emplace(path, std::make_shared<FileState>()).first;
    it->second->permissions = options.permissions;
  } else if (mode == OpenMode::kCreate) {
    if (it != files_.end() && it->second->foreign)
      Throw(ErrorKind::kIOError, "cannot open " + path + ": Permission denied", Cause::kPermission);
    if (it == files_.end()) {
      it = files_.emplace(path, std::make_shared<FileState>()).first;
    } else {
      it->second->data.clear();  // emptied now, durable at the next Sync
    }
  } else if (it == files_.end()) {
    Throw(ErrorKind::kFileNotFound, "cannot open " + path + ": No such file or directory", Cause::kNotFound);
  } else if (mode == OpenMode::kReadWrite && it->second->foreign) {
    Throw(ErrorKind::kIOError, "cannot open " + path + ": Permission denied", Cause::kPermission);
  }
  return std::make_unique<MemFile>(this, path, it->second, mode != OpenMode::kReadOnly);
}

std::unique_ptr<File> MemEnv::CreateUnnamedFile(const std::string& path) {
  auto file = std::make_unique<MemFile>(this, path, std::make_shared<FileState>(), true);
  file->set_unnamed();
  return file;
}

// The mark sits in the shared state, so it follows the file through renames and crashes. Access is
// checked only on opening; handles already open keep theirs.
void MemEnv::GiveToAnotherUser(const std::string& path, uint32_t uid) {
  auto it = files_.find(path);
  if (it == files_.end()) Throw(ErrorKind::kFileNotFound, "no file " + path, Cause::kNotFound);
  it->second->foreign = true;
  it->second->owner = uid;
}

std::vector<std::string> MemEnv::FileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : files_) names.push_back(entry.first);
  return names;
}

bool MemEnv::FileExists(const std::string& path) { return files_.count(path) != 0; }

// Only the current name goes: open handles keep the state, and a crash before SyncParentDir brings
// the name back.
void MemEnv::RemoveFile(const std::string& path) {
  if (files_.erase(path) == 0)
    Throw(ErrorKind::kFileNotFound, "cannot remove " + path + ": No such file or directory", Cause::kNotFound);
}

// Changes the current directory only. After moving "a/x" to "b/x" and syncing just "b", a crash
// leaves both names, on one state. Renaming a file to itself throws, as the target exists.
void MemEnv::RenameNoReplace(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end()) Throw(ErrorKind::kFileNotFound, "cannot rename " + from + ": No such file or directory");
  if (files_.count(to)) Throw(ErrorKind::kInvalidArgument, "file already exists: " + to, Cause::kExists);
  files_[to] = it->second;
  files_.erase(from);
}

void MemEnv::SyncParentDir(const std::string& path) {
  const std::string dir = DirOf(path);
  // Dropping the old entries first makes removals durable as well. Only direct children count:
  // "a/b/c" is not touched by a sync of "a". Contents are not synced here, so a new file never
  // synced itself comes back empty.
  std::erase_if(durable_files_, [&](const auto& entry) { return DirOf(entry.first) == dir; });
  for (const auto& [name, state] : files_) {
    if (DirOf(name) == dir) durable_files_[name] = state;
  }
}

// Takes no lock yet. Ids start at 1 because 0 in LockState::exclusive means no holder.
std::unique_ptr<FileLocks> MemEnv::OpenLocks(const std::string& path, OpenMode mode) {
  auto it = files_.find(path);
  if (it == files_.end())
    Throw(ErrorKind::kFileNotFound, "cannot lock " + path + ": No such file or directory", Cause::kNotFound);
  const bool writable = mode != OpenMode::kReadOnly;
  if (writable && it->second->foreign)
    Throw(ErrorKind::kIOError, "cannot open " + path + ": Permission denied", Cause::kPermission);
  return std::make_unique<MemLocks>(this, path, writable, next_lock_id_++);
}

void MemEnv::SleepMicros(uint64_t micros) {
  now_micros_ += micros;
  if (!on_sleep_ || sleeping_) return;
  sleeping_ = true;
  try {
    on_sleep_();
  } catch (...) {
    // Reset on a throw as well, or the hook would never run again.
    sleeping_ = false;
    throw;
  }
  sleeping_ = false;
}

void MemEnv::SimulateCrash(const std::vector<std::string>& kept_unsynced) {
  files_ = durable_files_;
  for (auto& [name, state] : files_) {
    // Names are compared after the directory has gone back, so a file renamed without
    // SyncParentDir goes by its old name here.
    bool kept = std::find(kept_unsynced.begin(), kept_unsynced.end(), name) != kept_unsynced.end();
    if (kept) {
      state->synced = state->data;
    } else {
      state->data = state->synced;
    }
  }
  locks_.clear();
  ++crashes_;
}

std::string MemEnv::ReadAll(const std::string& path) {
  auto it = files_.find(path);
  if (it == files_.end()) Throw(ErrorKind::kFileNotFound, "cannot read " + path + ": No such file or directory");
  return std::string(it->second->data.begin(), it->second->data.end());
}

void MemEnv::WriteAll(const std::string& path, std::string_view bytes) {
  // A new path yields a null pointer, filled in below; an existing state is reused, so open
  // handles see the new bytes.
  auto& state = files_[path];
  if (!state) state = std::make_shared<FileState>();
  state->data.assign(bytes.begin(), bytes.end());
  state->synced = state->data;
  durable_files_[path] = state;
}

}  // namespace jet
