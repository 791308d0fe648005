#include "jet/env.h"

#include "jet/error.h"

#include <chrono>
#include <thread>

namespace jet {

void File::LinkAs(const std::string& path) {
  Throw(ErrorKind::kNotSupported, "cannot give a name to a file that has one: " + path);
}

std::unique_ptr<File> Env::CreateUnnamedFile(const std::string&) { return nullptr; }

namespace {

// FileLocks as one FileLock each, through the Env's own calls.
class SeparateLocks final : public FileLocks {
 public:
  SeparateLocks(Env& env, std::string path) : env_(env), path_(std::move(path)) {}

  void Lock(unsigned which, bool exclusive) override {
    std::unique_ptr<FileLock> got[3];
    if (which & kWriter) got[0] = env_.LockExclusive(path_);
    if (which & kReaders) got[1] = env_.LockReaders(path_, exclusive);
    if (which & kPending) got[2] = env_.LockPending(path_, exclusive);
    for (int i = 0; i < 3; ++i) {
      if (got[i]) held_[i] = std::move(got[i]);
    }
  }
  void Unlock(unsigned which) override {
    if (which & kWriter) held_[0].reset();
    if (which & kReaders) held_[1].reset();
    if (which & kPending) held_[2].reset();
  }

 private:
  Env& env_;
  std::string path_;
  std::unique_ptr<FileLock> held_[3];
};

}  // namespace

std::unique_ptr<FileLocks> Env::OpenLocks(const std::string& path) {
  return std::make_unique<SeparateLocks>(*this, path);
}
std::string Env::RealPath(const std::string& path) { return path; }

std::unique_ptr<FileLock> Env::LockReaders(const std::string&, bool) { return std::make_unique<FileLock>(); }
std::unique_ptr<FileLock> Env::LockPending(const std::string&, bool) { return std::make_unique<FileLock>(); }

uint64_t Env::NowMicros() {
  using namespace std::chrono;
  return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Env::SleepMicros(uint64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

std::string Env::UserName(uint32_t uid) { return std::to_string(uid); }

}  // namespace jet
