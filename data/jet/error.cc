#include "jet/error.h"

namespace jet {

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kCorruption: return "corrupt database";
    case ErrorKind::kNotSupported: return "not supported";
    case ErrorKind::kWrongPassword: return "wrong password";
    case ErrorKind::kIOError: return "I/O error";
    case ErrorKind::kInvalidArgument: return "invalid argument";
    case ErrorKind::kNotFound: return "not found";
    case ErrorKind::kBusy: return "busy";
  }
  return "error";
}

Error::Error(ErrorKind kind, const std::string& message)
    : std::runtime_error(std::string(ErrorKindName(kind)) + ": " + message), kind_(kind) {}

void Throw(ErrorKind kind, const std::string& message) { throw Error(kind, message); }

}  // namespace jet
