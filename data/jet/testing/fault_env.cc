/*
 * Numbers the operations that change the file system and makes a chosen one fail, passing the
 * others on to the wrapped Env. Such an operation calls Begin first, which records it and says
 * whether a fault is due; the caller then throws through Fail, before the wrapped Env is touched
 * except for the partial writes. Opened files point back to the FaultEnv, so they share one step
 * list, one read count and one full-disk state. Fail describes the last recorded step, so it must
 * follow a Begin.
 */
#include "jet/testing/fault_env.h"

#include <vector>

#include "jet/error.h"

namespace jet {

class FaultEnv::FaultFile final : public FileWrapper {
 public:
  FaultFile(FaultEnv* env, std::string path, std::unique_ptr<File> target)
      : FileWrapper(std::move(target)), env_(env), path_(std::move(path)) {}

  // The count moves before the comparison, so the first read is 1 and a setting of 0 matches none.
  // After FailReadAt(3) the third read throws, and a retry, being the fourth, goes through.
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override {
    if (++env_->reads_ == env_->fail_read_at_) {
      env_->fault_happened_ = true;
      Throw(ErrorKind::kIOError,
            "injected fault at read " + std::to_string(env_->reads_) + " of " + path_ + ": Input/output error",
            Cause::kOther);
    }
    return target().Read(offset, buf, n);
  }

  void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
    if (auto fault = env_->Begin({Op::kWrite, path_, offset, n})) {
      if (*fault == Fault::kShortWrite) {
        // The half is rounded down: of 5 bytes 2 land, of 1 byte none.
        target().Write(offset, buf, n / 2);
        env_->Fail("short write");
      }
      if (*fault == Fault::kJunkWrite) {
        // Each byte changed from what was asked for, so the range is new
        // nowhere; what it held before is gone too.
        std::vector<uint8_t> junk(buf, buf + n);
        for (size_t i = 0; i < n; ++i) junk[i] = uint8_t(~junk[i] ^ uint8_t(i * 131));
        target().Write(offset, junk.data(), n);
        env_->Fail("Input/output error");
      }
      env_->Fail("Input/output error");
    }
    if (env_->disk_full_) {
      // With 100 bytes in the file, 20 bytes written at 90 land only 90 to 99 and then throw; a
      // write inside the old size succeeds even on a full disk.
      uint64_t size = target().Size();
      if (offset + n > size) {
        if (offset < size) target().Write(offset, buf, size_t(size - offset));
        env_->Fail("No space left on device", Cause::kNoSpace);
      }
    }
    target().Write(offset, buf, n);
  }

  void Truncate(uint64_t size) override {
    if (env_->Begin({Op::kTruncate, path_, size, 0})) env_->Fail("Input/output error");
    target().Truncate(size);
  }

  void Sync() override {
    if (env_->Begin({Op::kSync, path_})) env_->Fail("Input/output error");
    target().Sync();
  }

  void LinkAs(const std::string& path) override {
    if (env_->Begin({Op::kLink, path})) env_->Fail("Input/output error");
    target().LinkAs(path);
    // Renamed only after the link succeeded, so after a failed one later steps still show the old
    // path.
    path_ = path;
  }

 private:
  FaultEnv* env_;
  std::string path_;
};

std::string FaultEnv::Step::ToString() const {
  switch (op) {
    case Op::kCreate: return "create " + path;
    case Op::kWrite: return "write " + path + " @" + std::to_string(offset) + "+" + std::to_string(size);
    case Op::kTruncate: return "truncate " + path + " to " + std::to_string(offset);
    case Op::kSync: return "sync " + path;
    case Op::kRemove: return "remove " + path;
    case Op::kRename: return "rename " + path;
    case Op::kSyncDir: return "sync directory of " + path;
    case Op::kLink: return "name " + path;
  }
  return "?";
}

FaultEnv::FaultEnv(Env* base) : EnvWrapper(base) {}

// The number is compared with the steps already recorded. After five steps, FailAt(3) does nothing
// before ResetSteps, except that kFromHereOn fails the sixth.
void FaultEnv::FailAt(uint64_t step, Fault fault) {
  fail_at_ = step;
  fault_ = fault;
  fault_happened_ = false;
}

// Leaves fault_happened_ alone, so a test can clear the fault and still ask whether it struck.
void FaultEnv::ClearFault() {
  fail_at_ = 0;
  fail_read_at_ = 0;
  disk_full_ = false;
}

void FaultEnv::FailReadAt(uint64_t read) {
  fail_read_at_ = read;
  fault_happened_ = false;
}

void FaultEnv::ResetSteps() {
  steps_.clear();
  reads_ = 0;
}

std::optional<FaultEnv::Fault> FaultEnv::Begin(Step step) {
  steps_.push_back(std::move(step));
  // Runs before the fault is chosen, so a hook that calls FailAt or ClearFault affects this very
  // step. Its argument refers into steps_ and holds only until another step is recorded or the
  // list is reset.
  if (on_step_) on_step_(steps_.back());
  if (fail_at_ == 0 || steps_.size() < fail_at_) return std::nullopt;
  if (steps_.size() > fail_at_ && fault_ != Fault::kFromHereOn) return std::nullopt;
  fault_happened_ = true;
  if (fault_ == Fault::kFromHereOn) return Fault::kError;
  if (fault_ == Fault::kDiskFull) {
    // The step itself goes ahead; if it is a Write, it meets the flag just set.
    disk_full_ = true;
    return std::nullopt;
  }
  return fault_;
}

void FaultEnv::Fail(const char* reason, Cause cause) {
  Throw(ErrorKind::kIOError,
        "injected fault at step " + std::to_string(steps_.size()) + " (" + steps_.back().ToString() + "): " + reason,
        cause);
}

std::unique_ptr<File> FaultEnv::OpenFile(const std::string& path, OpenMode mode, const FileOptions& options) {
  const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
  if (creates && Begin({Op::kCreate, path})) Fail("Input/output error");
  return std::make_unique<FaultFile>(this, path, EnvWrapper::OpenFile(path, mode, options));
}

std::unique_ptr<File> FaultEnv::CreateUnnamedFile(const std::string& path) {
  if (Begin({Op::kCreate, "an unnamed file beside " + path})) Fail("Input/output error");
  auto file = EnvWrapper::CreateUnnamedFile(path);
  // A null result is handed on as null, since a wrapper around it would look like a usable file.
  if (!file) return nullptr;
  return std::make_unique<FaultFile>(this, path, std::move(file));
}

void FaultEnv::RemoveFile(const std::string& path) {
  if (Begin({Op::kRemove, path})) Fail("Input/output error");
  EnvWrapper::RemoveFile(path);
}

void FaultEnv::RenameNoReplace(const std::string& from, const std::string& to) {
  if (Begin({Op::kRename, from + " to " + to})) Fail("Input/output error");
  EnvWrapper::RenameNoReplace(from, to);
}

void FaultEnv::SyncParentDir(const std::string& path) {
  if (Begin({Op::kSyncDir, path})) Fail("Input/output error");
  EnvWrapper::SyncParentDir(path);
}

}  // namespace jet
