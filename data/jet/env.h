// The engine's window on the file system.
//
// Every byte the engine reads or writes goes through an Env, so tests can run
// the engine on in-memory files and on files that fail on purpose (short
// writes, failed syncs, a full disk). Env::Default() is the real one, POSIX
// or Windows; EnvWrapper forwards every call to another Env, for a fake that
// changes a few of them.
//
// Failures throw jet::Error: kIOError (kFileNotFound for a missing file, kBusy
// for a lock held elsewhere), with the Cause the system reported.
//
// Threads: Env::Default() may be called from any thread, by several at once
// (it keeps nothing that changes but, on Windows, a cache of owner names
// under a mutex). A File or a FileLocks is used by one thread at a time, as
// the handle that owns it is. Locks belong to their FileLocks object, not to
// the process or the thread: two holders in one process, on one thread or
// two, exclude each other as two programs do. Taking a lock never waits; a
// caller that waits for one sleeps through SleepMicros, which blocks the
// calling thread. MemEnv and FaultEnv are used by one thread at a time, with
// everything they hand out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jet {

// What a file is, as its owner sees it.
struct FileInfo {
  uint32_t permissions = 0;   // the permission bits (0644, say)
  bool owned = true;          // belongs to the user running this program
  uint64_t links = 1;         // names it has in the file system
  // Which file it is: equal for two handles of one file (0, 0: cannot tell).
  uint64_t device = 0, inode = 0;
  uint32_t owner = 0;         // the user id of its owner
};

class File {
 public:
  virtual ~File() = default;
  // Current size in bytes. Throws kIOError.
  virtual uint64_t Size() = 0;
  // Reads up to n bytes at offset; returns how many were read (fewer only at
  // the end of the file). Throws kIOError.
  virtual size_t Read(uint64_t offset, uint8_t* buf, size_t n) = 0;
  // Writes all n bytes at offset, growing the file if needed. Throws kIOError;
  // after a failed write the bytes at [offset, offset + n) are undefined.
  virtual void Write(uint64_t offset, const uint8_t* buf, size_t n) = 0;
  virtual void Truncate(uint64_t size) = 0;
  // Makes everything written so far durable. Throws kIOError.
  virtual void Sync() = 0;
  // A value that changes whenever the file's contents or size change, by
  // anyone: a reader that finds it as it was may keep what it read before.
  // 0 means "cannot tell", and the reader reads afresh.
  virtual uint64_t ChangeStamp() { return 0; }
  virtual FileInfo Info() = 0;
  // Gives a file from Env::CreateUnnamedFile its name, unless the name is
  // taken: then throws kInvalidArgument (Cause::kExists) and changes
  // nothing. Durable after SyncParentDir.
  virtual void LinkAs(const std::string& path);
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,  // the file must exist
  kCreate,     // read-write; created if missing, emptied if present
  kCreateNew,  // read-write; a file made by this call, never one that was
               // there (Cause::kExists) nor the target of a link
};

struct FileOptions {
  // false: a symbolic link at the path is refused (Cause::kNotRegularFile).
  bool follow_links = true;
  // The permission bits of a file kCreateNew makes, exactly (the umask
  // aside). kCreate leaves them to the umask.
  uint32_t permissions = 0644;
  // Where the system keeps more of a file's protection than permission bits
  // say (Windows: a list of permissions), a file kCreateNew makes gets that
  // of the file at this path instead, from its first moment. Empty: its
  // folder's.
  std::string protection_of = {};
};

// The three advisory locks of one file, for one holder: the writer's, the
// readers' and the pending lock (see Env::OpenLocks). Each FileLocks object
// is a holder of its own, as another program would be: two of them conflict
// even within one process. A holder takes and lets go of its locks again and
// again (where the system allows, through one descriptor kept open, and
// several of them in one call); those it holds go with the object.
class FileLocks {
 public:
  enum Which : unsigned { kWriter = 1, kReaders = 2, kPending = 4 };
  virtual ~FileLocks() = default;
  // Takes every lock in `which` (a set of Which), exclusive or shared (the
  // writer's is always exclusive), all of them or none, without blocking:
  // throws kBusy when someone else holds one. A lock already held is taken
  // again in the mode asked for.
  virtual void Lock(unsigned which, bool exclusive) = 0;
  virtual void Unlock(unsigned which) = 0;
};

// What every Env's FileLocks::Lock throws when another holder is in the way
// of `which` taken exclusive or shared: kBusy, saying what the other does.
[[noreturn]] void ThrowLocksBusy(const std::string& path, unsigned which, bool exclusive);

class Env {
 public:
  virtual ~Env() = default;
  // Opens a regular file, never waiting for one that is not (a pipe, a
  // device): those are refused with Cause::kNotRegularFile, as a directory
  // is. Throws kIOError (kFileNotFound when the file does not exist and mode is
  // not kCreate or kCreateNew).
  virtual std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) = 0;
  // A new file in the directory of `path`, with no name until File::LinkAs
  // gives it one: a crash before that leaves nothing behind. nullptr where
  // the file system cannot make one.
  virtual std::unique_ptr<File> CreateUnnamedFile(const std::string& path);
  // `path` with every symbolic link in it resolved: one name for the file
  // however it was reached. As given where there are no links.
  virtual std::string RealPath(const std::string& path);
  virtual bool FileExists(const std::string& path) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // Gives the file `from` the name `to` (same directory) unless `to` exists:
  // then throws kInvalidArgument and changes nothing. Durable after
  // SyncParentDir. Throws kIOError.
  virtual void RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Makes a create or remove of `path` durable (syncs its directory).
  virtual void SyncParentDir(const std::string& path) = 0;
  // The locks of `path`, none held yet. The writer's lock keeps a second
  // writer out while a transaction runs; a writer that wants to wait
  // retries (see Pager). The readers' lock is shared among readers while
  // they read pages, exclusive for a writer while it overwrites them, so a
  // reader never sees a half-written page. The pending lock keeps a waiting
  // writer from starving: the writer holds it exclusive from before it asks
  // for the readers' lock until it has overwritten its pages, and a reader
  // takes it shared together with its share of the readers' lock, so new
  // readers queue behind the writer while those already reading finish.
  // `mode` is kReadOnly or kReadWrite, as the file would be opened to hold
  // them: only a user who may write the file may take a lock exclusive (the
  // writer's among them), so kReadWrite throws kIOError (Cause::kPermission)
  // for one who may not; kReadOnly locks are shared only (kInvalidArgument
  // otherwise). Throws kFileNotFound for a missing file.
  virtual std::unique_ptr<FileLocks> OpenLocks(const std::string& path, OpenMode mode) = 0;

  // The clock and the pause of a wait for a busy lock. MemEnv keeps a clock
  // of its own, so a test of waiting neither sleeps nor depends on timing.
  virtual uint64_t NowMicros();
  virtual void SleepMicros(uint64_t micros);

  // The login name of user `uid`, for messages; its number where it has
  // none.
  virtual std::string UserName(uint32_t uid);

  static Env* Default();
};

// The locks of `path` with `which` taken at once (exclusive or shared),
// held until the object goes: for a holder that takes them only once.
std::unique_ptr<FileLocks> HoldLocks(Env& env, const std::string& path, unsigned which, bool exclusive);

// An Env that hands every call to another one.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) override {
    return target_->OpenFile(path, mode, options);
  }
  std::unique_ptr<File> CreateUnnamedFile(const std::string& path) override {
    return target_->CreateUnnamedFile(path);
  }
  std::string RealPath(const std::string& path) override { return target_->RealPath(path); }
  bool FileExists(const std::string& path) override { return target_->FileExists(path); }
  void RemoveFile(const std::string& path) override { target_->RemoveFile(path); }
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    target_->RenameNoReplace(from, to);
  }
  void SyncParentDir(const std::string& path) override { target_->SyncParentDir(path); }
  std::unique_ptr<FileLocks> OpenLocks(const std::string& path, OpenMode mode) override {
    return target_->OpenLocks(path, mode);
  }
  uint64_t NowMicros() override { return target_->NowMicros(); }
  void SleepMicros(uint64_t micros) override { target_->SleepMicros(micros); }
  std::string UserName(uint32_t uid) override { return target_->UserName(uid); }

 private:
  Env* target_;
};

// A File that hands every call to another one: its own, or one owned
// elsewhere that outlives the wrapper.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> target) : owned_(std::move(target)), target_(owned_.get()) {}
  explicit FileWrapper(File& target) : target_(&target) {}
  File& target() { return *target_; }

  uint64_t Size() override { return target_->Size(); }
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override { return target_->Read(offset, buf, n); }
  void Write(uint64_t offset, const uint8_t* buf, size_t n) override { target_->Write(offset, buf, n); }
  void Truncate(uint64_t size) override { target_->Truncate(size); }
  void Sync() override { target_->Sync(); }
  uint64_t ChangeStamp() override { return target_->ChangeStamp(); }
  FileInfo Info() override { return target_->Info(); }
  void LinkAs(const std::string& path) override { target_->LinkAs(path); }

 private:
  std::unique_ptr<File> owned_;
  File* target_;
};

}  // namespace jet
