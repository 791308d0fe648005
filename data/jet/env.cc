#include "jet/env.h"

#include "jet/error.h"

#include <chrono>
#include <thread>

namespace jet {

void File::LinkAs(const std::string& path) {
  Throw(ErrorKind::kNotSupported, "cannot give a name to a file that has one: " + path);
}

std::unique_ptr<File> Env::CreateUnnamedFile(const std::string&) { return nullptr; }
std::string Env::RealPath(const std::string& path) { return path; }

std::unique_ptr<FileLock> Env::LockReaders(const std::string&, bool) { return std::make_unique<FileLock>(); }
std::unique_ptr<FileLock> Env::LockPending(const std::string&, bool) { return std::make_unique<FileLock>(); }

uint64_t Env::NowMicros() {
  using namespace std::chrono;
  return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

void Env::SleepMicros(uint64_t micros) { std::this_thread::sleep_for(std::chrono::microseconds(micros)); }

}  // namespace jet
