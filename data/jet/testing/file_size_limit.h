// Lowers the most a database file may grow to, so that a test reaches a
// format's size limit with a small file. Tests only; not thread-safe.
#pragma once

#include <cstdint>

namespace jet {

// 0 restores each version's own limit (Format::max_file_size).
void SetFileSizeLimitForTesting(uint64_t bytes);

}  // namespace jet
