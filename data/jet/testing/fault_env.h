// An Env that fails on purpose, wrapping another one.
//
// Every operation that changes the file system is a numbered step (from 1):
// File::Write, File::Truncate, File::Sync, File::LinkAs, RemoveFile,
// RenameNoReplace, SyncParentDir, OpenFile with kCreate or kCreateNew and
// CreateUnnamedFile. Reads, FileExists and locks are not steps. A test
// runs an operation once to learn its steps, then again failing each step in
// turn, and checks what is left (usually after MemEnv::SimulateCrash).
// File::Read calls are numbered apart (from 1), and one of them can be made
// to fail too.
//
// Not thread-safe; the target Env must outlive the FaultEnv and its files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jet/env.h"
#include "jet/error.h"

namespace jet {

// Every fault throws kIOError with the Cause a real system would report.
class FaultEnv : public EnvWrapper {
 public:
  enum class Fault {
    kError,       // the step throws having done nothing (Cause::kOther)
    kShortWrite,  // a Write lands only the first half of its bytes, then throws
    kJunkWrite,   // a Write leaves bytes that are neither old nor new, then
                  // throws, as the contract allows
    kDiskFull,    // from this step on, a Write that grows a file lands only the
                  // bytes inside the old size and throws (Cause::kNoSpace)
    kFailedSync,  // a Sync or SyncParentDir throws without syncing
    kFromHereOn,  // this step and every later one throw having done nothing,
                  // as on a device that has gone away (Cause::kOther)
  };
  // A fault that does not fit the operation at its step (a short write at a
  // sync, say) fails it as kError does.

  enum class Op { kCreate, kWrite, kTruncate, kSync, kRemove, kRename, kSyncDir, kLink };
  struct Step {
    Op op;
    std::string path;
    uint64_t offset = 0;  // kWrite: where; kTruncate: the new size
    uint64_t size = 0;    // kWrite: how many bytes
    std::string ToString() const;  // for test failure messages
  };

  explicit FaultEnv(Env* base);

  // Makes step `step` (counted since construction or the last ResetSteps)
  // fail with `fault`. Replaces any earlier fault.
  void FailAt(uint64_t step, Fault fault);
  // No more faults (reads included); a full disk has room again.
  void ClearFault();
  // Makes the `read`-th File::Read (counted since construction or the last
  // ResetSteps) throw kIOError having read nothing; 0: none. Apart from the
  // step fault.
  void FailReadAt(uint64_t read);
  uint64_t reads() const { return reads_; }
  // Calls `hook` with each step before it is done (or failed), to look at
  // the state at that moment.
  void OnStep(std::function<void(const Step&)> hook) { on_step_ = std::move(hook); }
  // Forgets the recorded steps and reads, numbering from 1 again; keeps the
  // faults.
  void ResetSteps();
  // The steps so far, including the one that failed.
  const std::vector<Step>& steps() const { return steps_; }
  bool fault_happened() const { return fault_happened_; }

  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options = {}) override;
  std::unique_ptr<File> CreateUnnamedFile(const std::string& path) override;
  void RemoveFile(const std::string& path) override;
  void RenameNoReplace(const std::string& from, const std::string& to) override;
  void SyncParentDir(const std::string& path) override;

 private:
  class FaultFile;

  // Records a step and returns the fault that fails it, if any. A full disk
  // is not returned: it is a state that Write checks.
  std::optional<Fault> Begin(Step step);
  // Throws kIOError for the step just begun.
  [[noreturn]] void Fail(const char* reason, Cause cause = Cause::kOther);

  std::vector<Step> steps_;
  uint64_t fail_at_ = 0;  // 0: none
  Fault fault_ = Fault::kError;
  bool disk_full_ = false;
  bool fault_happened_ = false;
  uint64_t reads_ = 0;
  uint64_t fail_read_at_ = 0;  // 0: none
  std::function<void(const Step&)> on_step_;
};

}  // namespace jet
