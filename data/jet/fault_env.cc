#include "jet/fault_env.h"

#include "jet/error.h"

namespace jet {

class FaultEnv::FaultFile final : public File {
 public:
  FaultFile(FaultEnv* env, std::string path, std::unique_ptr<File> base)
      : env_(env), path_(std::move(path)), base_(std::move(base)) {}

  uint64_t Size() override { return base_->Size(); }
  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override {
    if (++env_->reads_ == env_->fail_read_at_) {
      env_->fault_happened_ = true;
      Throw(ErrorKind::kIOError, "injected fault at read " + std::to_string(env_->reads_) + " of " + path_ +
                                     ": Input/output error");
    }
    return base_->Read(offset, buf, n);
  }
  uint64_t ChangeStamp() override { return base_->ChangeStamp(); }

  void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
    if (auto fault = env_->Begin({Op::kWrite, path_, offset, n})) {
      if (*fault == Fault::kShortWrite) {
        base_->Write(offset, buf, n / 2);
        env_->Fail("short write");
      }
      env_->Fail("Input/output error");
    }
    if (env_->disk_full_) {
      uint64_t size = base_->Size();
      if (offset + n > size) {
        if (offset < size) base_->Write(offset, buf, size_t(size - offset));
        env_->Fail("No space left on device");
      }
    }
    base_->Write(offset, buf, n);
  }

  void Truncate(uint64_t size) override {
    if (env_->Begin({Op::kTruncate, path_, size, 0})) env_->Fail("Input/output error");
    base_->Truncate(size);
  }

  void Sync() override {
    if (env_->Begin({Op::kSync, path_})) env_->Fail("Input/output error");
    base_->Sync();
  }

 private:
  FaultEnv* env_;
  std::string path_;
  std::unique_ptr<File> base_;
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
  }
  return "?";
}

FaultEnv::FaultEnv(Env* base) : base_(base) {}

void FaultEnv::FailAt(uint64_t step, Fault fault) {
  fail_at_ = step;
  fault_ = fault;
  fault_happened_ = false;
}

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
  if (on_step_) on_step_(steps_.back());
  if (fail_at_ == 0 || steps_.size() != fail_at_) return std::nullopt;
  fault_happened_ = true;
  if (fault_ == Fault::kDiskFull) {
    disk_full_ = true;
    return std::nullopt;
  }
  return fault_;
}

void FaultEnv::Fail(const char* reason) {
  Throw(ErrorKind::kIOError, "injected fault at step " + std::to_string(steps_.size()) + " (" +
                                 steps_.back().ToString() + "): " + reason);
}

std::unique_ptr<File> FaultEnv::OpenFile(const std::string& path, OpenMode mode) {
  if (mode == OpenMode::kCreate && Begin({Op::kCreate, path})) Fail("Input/output error");
  return std::make_unique<FaultFile>(this, path, base_->OpenFile(path, mode));
}

bool FaultEnv::FileExists(const std::string& path) { return base_->FileExists(path); }

void FaultEnv::RemoveFile(const std::string& path) {
  if (Begin({Op::kRemove, path})) Fail("Input/output error");
  base_->RemoveFile(path);
}

void FaultEnv::RenameNoReplace(const std::string& from, const std::string& to) {
  if (Begin({Op::kRename, from + " to " + to})) Fail("Input/output error");
  base_->RenameNoReplace(from, to);
}

void FaultEnv::SyncParentDir(const std::string& path) {
  if (Begin({Op::kSyncDir, path})) Fail("Input/output error");
  base_->SyncParentDir(path);
}

std::unique_ptr<FileLock> FaultEnv::LockExclusive(const std::string& path) { return base_->LockExclusive(path); }
std::unique_ptr<FileLock> FaultEnv::LockReaders(const std::string& path, bool exclusive) {
  return base_->LockReaders(path, exclusive);
}
std::unique_ptr<FileLock> FaultEnv::LockPending(const std::string& path, bool exclusive) {
  return base_->LockPending(path, exclusive);
}
uint64_t FaultEnv::NowMicros() { return base_->NowMicros(); }
void FaultEnv::SleepMicros(uint64_t micros) { base_->SleepMicros(micros); }

}  // namespace jet
