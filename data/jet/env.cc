#include "jet/env.h"

namespace jet {

std::unique_ptr<FileLock> Env::LockReaders(const std::string&, bool) { return std::make_unique<FileLock>(); }

}  // namespace jet
