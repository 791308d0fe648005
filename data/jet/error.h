// Errors raised by the Jet engine.
//
// Every failure of the engine is thrown as jet::Error carrying one of the
// kinds below, so a caller can tell a damaged file from a foreign one, a wrong
// password or a failing disk. Messages never contain a password.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

enum class ErrorKind {
  kCorruption,      // the file is damaged or is not what it claims to be
  kNotSupported,    // a valid file in a format or feature the engine does not handle
  kWrongPassword,   // the database password given does not match the file's
  kIOError,         // the operating system failed a read, write, sync or lock
  kInvalidArgument, // the caller asked for something that cannot be done
  kFileNotFound,    // no such file or directory
  kTableNotFound,   // no such table in the database, or no such column in a table
  kBusy,            // another writer holds the file
};

// What the operating system reported when one of its calls failed. A caller
// decides by this, never by the words of the message: those follow the
// user's language.
enum class Cause {
  kNone,                // not a failure of a system call
  kNoSpace,             // the disk or the user's quota is full
  kPermission,          // not allowed to this user
  kReadOnlyFileSystem,  // the file system is mounted read-only
  kBusy,                // the file is in use (a lock, a running program)
  kNotFound,            // no such file or directory
  kExists,              // the name is taken
  kNotRegularFile,      // a directory, pipe, device or link where a file was wanted
  kStrayFile,           // something the engine may not use nor remove is in the
                        // way: a link or a pipe where the journal goes, an
                        // unreadable journal of another user
  kOther,               // any other failure (an I/O error of the device, say)
};

// The cause for an errno value.
Cause CauseOfErrno(int err);

const char* ErrorKindName(ErrorKind kind);

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message, Cause cause = Cause::kNone);
  ErrorKind kind() const { return kind_; }
  Cause cause() const { return cause_; }
  // True when the change had already been committed when this failed: what
  // failed came after the point of no return (say, making the journal's
  // removal durable), so the change stands and must not be reported as lost.
  bool committed() const { return committed_; }
  void set_committed() { committed_ = true; }

 private:
  ErrorKind kind_;
  Cause cause_;
  bool committed_ = false;
};

[[noreturn]] void Throw(ErrorKind kind, const std::string& message, Cause cause = Cause::kNone);
[[noreturn]] inline void ThrowCorrupt(const std::string& m) { Throw(ErrorKind::kCorruption, m); }

}  // namespace jet
