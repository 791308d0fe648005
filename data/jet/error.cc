#include "jet/error.h"

#include <cerrno>

namespace jet {

Cause CauseOfErrno(int err) {
  switch (err) {
    case 0: return Cause::kNone;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return Cause::kNoSpace;
    case EACCES:
    case EPERM: return Cause::kPermission;
    case EROFS: return Cause::kReadOnlyFileSystem;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return Cause::kBusy;
    case ENOENT:
    case ENOTDIR: return Cause::kNotFound;
    case EEXIST: return Cause::kExists;
    case EISDIR:
    case ELOOP:
    case ENXIO: return Cause::kNotRegularFile;
    default: return Cause::kOther;
  }
}

const char* ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kCorruption: return "corrupt database";
    case ErrorKind::kNotSupported: return "not supported";
    case ErrorKind::kWrongPassword: return "wrong password";
    case ErrorKind::kIOError: return "I/O error";
    case ErrorKind::kInvalidArgument: return "invalid argument";
    case ErrorKind::kFileNotFound:
    case ErrorKind::kTableNotFound: return "not found";
    case ErrorKind::kBusy: return "busy";
  }
  return "error";
}

Error::Error(ErrorKind kind, const std::string& message, Cause cause)
    : std::runtime_error(std::string(ErrorKindName(kind)) + ": " + message), kind_(kind), cause_(cause) {}

void Throw(ErrorKind kind, const std::string& message, Cause cause) { throw Error(kind, message, cause); }

}  // namespace jet
