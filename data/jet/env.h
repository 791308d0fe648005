// The engine's window on the file system.
//
// Every byte the engine reads or writes goes through an Env, so tests can run
// the engine on in-memory files and on files that fail on purpose (short
// writes, failed syncs, a full disk). Env::Default() is the real POSIX one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace jet {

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
};

enum class OpenMode {
  kReadOnly,
  kReadWrite,  // the file must exist
  kCreate,     // read-write; created if missing, emptied if present
};

// An advisory lock held for the lifetime of the object.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;
  // Throws kIOError (kNotFound when the file does not exist and mode is not kCreate).
  virtual std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode) = 0;
  virtual bool FileExists(const std::string& path) = 0;
  virtual void RemoveFile(const std::string& path) = 0;
  // Gives the file `from` the name `to` (same directory) unless `to` exists:
  // then throws kInvalidArgument and changes nothing. Durable after
  // SyncParentDir. Throws kIOError.
  virtual void RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Makes a create or remove of `path` durable (syncs its directory).
  virtual void SyncParentDir(const std::string& path) = 0;
  // Takes an exclusive advisory lock tied to `path` without blocking;
  // throws kBusy when someone else holds it.
  virtual std::unique_ptr<FileLock> LockExclusive(const std::string& path) = 0;
  // The readers' lock of `path`, apart from the writer's: shared among
  // readers while they read pages, exclusive for a writer while it overwrites
  // them, so a reader never sees a half-written page. Does not block; throws
  // kBusy when the other side holds it. By default every request is granted,
  // for files that only one program uses (as in tests).
  virtual std::unique_ptr<FileLock> LockReaders(const std::string& path, bool exclusive);
  // The pending lock of `path`, which keeps a waiting writer from starving:
  // a writer holds it exclusive from before it asks for the readers' lock
  // until it has overwritten its pages, and a reader takes it shared for a
  // moment before taking its share of the readers' lock, so new readers queue
  // behind the writer while those already reading finish. Does not block;
  // throws kBusy. Granted always by default.
  virtual std::unique_ptr<FileLock> LockPending(const std::string& path, bool exclusive);

  // The clock and the pause of a wait for a busy lock. MemEnv keeps a clock
  // of its own, so a test of waiting neither sleeps nor depends on timing.
  virtual uint64_t NowMicros();
  virtual void SleepMicros(uint64_t micros);

  static Env* Default();
};

}  // namespace jet
