/*
 * Fallbacks for the File and Env calls an implementation need not override, plus the lock helpers
 * shared by callers and implementations.
 */
#include "jet/env.h"

#include "jet/error.h"

#include <chrono>
#include <thread>

namespace jet {

// PosixFile::LinkAs relies on this throwing to stop before it links a file that already has a
// name.
void File::LinkAs(const std::string& path) {
  Throw(ErrorKind::kNotSupported, "cannot give a name to a file that has one: " + path);
}

std::unique_ptr<File> Env::CreateUnnamedFile(const std::string&) { return nullptr; }

void ThrowLocksBusy(const std::string& path, unsigned which, bool exclusive) {
  // The writer's bit is tested first, so kWriter | kReaders taken exclusive reports another
  // writer, not a reader.
  Throw(ErrorKind::kBusy,
        path + ((which & FileLocks::kWriter) ? " is being written by another program"
                : exclusive                  ? " is being read by another program"
                                             : " is being written"),
        Cause::kBusy);
}

std::unique_ptr<FileLocks> HoldLocks(Env& env, const std::string& path, unsigned which, bool exclusive) {
  // The writer's lock is exclusive even when `exclusive` is false, so kWriter alone still opens
  // read-write.
  const bool needs_write = exclusive || (which & FileLocks::kWriter);
  auto locks = env.OpenLocks(path, needs_write ? OpenMode::kReadWrite : OpenMode::kReadOnly);
  locks->Lock(which, exclusive);
  return locks;
}

std::string Env::RealPath(const std::string& path) { return path; }


uint64_t Env::NowMicros() {
  using namespace std::chrono;
  // Monotonic, so setting the system clock cannot stretch or cut a wait; only differences mean
  // anything.
  return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Env::SleepMicros(uint64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

std::string Env::UserName(uint32_t uid) { return std::to_string(uid); }

}  // namespace jet
