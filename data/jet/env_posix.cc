// Env::Default(): the real file system through POSIX calls.

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "jet/env.h"
#include "jet/error.h"

namespace jet {
namespace {

static_assert(sizeof(off_t) == 8, "the engine needs 64-bit file offsets");

// A descriptor closed on every path out, so that a throw leaks nothing.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Opens `path`, throwing kNotFound for a missing file when `missing_is_not_found`
// and kIOError for every other failure.
int OpenOrThrow(const std::string& path, int flags, const char* what, bool missing_is_not_found) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    Throw(err == ENOENT && missing_is_not_found ? ErrorKind::kNotFound : ErrorKind::kIOError,
          std::string("cannot ") + what + " " + path + ": " + std::strerror(err));
  }
  return fd;
}

class PosixFile final : public File {
 public:
  PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  uint64_t Size() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) Fail("stat", errno);
    return uint64_t(st.st_size);
  }

  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(fd_.get(), buf + done, n - done, off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        Fail("read", errno);
      }
      if (r == 0) break;  // end of file
      done += size_t(r);
    }
    return done;
  }

  void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_.get(), buf + done, n - done, off_t(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        Fail("write", errno);
      }
      // pwrite makes no progress only when the device is out of room.
      if (r == 0) Fail("write", ENOSPC);
      done += size_t(r);
    }
  }

  void Truncate(uint64_t size) override {
    int r;
    do {
      r = ::ftruncate(fd_.get(), off_t(size));
    } while (r != 0 && errno == EINTR);
    if (r != 0) Fail("truncate", errno);
  }

  uint64_t ChangeStamp() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) Fail("stat", errno);
#if defined(__APPLE__)
    const struct timespec m = st.st_mtimespec, c = st.st_ctimespec;
#else
    const struct timespec m = st.st_mtim, c = st.st_ctim;
#endif
    // File times come from a clock that ticks coarsely (a few milliseconds,
    // whole seconds on some file systems): a write in the same tick as the
    // last one leaves them as they were. A stamp is trusted only once the
    // file has been still for longer than any tick, as a later write then
    // moves them for sure.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age_ns = (int64_t(now.tv_sec) - m.tv_sec) * 1000000000 + (now.tv_nsec - m.tv_nsec);
    if (age_ns < int64_t(3) * 1000000000) return 0;
    uint64_t h = 0xcbf29ce484222325u;
    for (uint64_t v : {uint64_t(st.st_size), uint64_t(m.tv_sec), uint64_t(m.tv_nsec), uint64_t(c.tv_sec),
                       uint64_t(c.tv_nsec), uint64_t(st.st_ino), uint64_t(st.st_dev)}) {
      h = (h ^ v) * 0x100000001b3u;
      h ^= h >> 29;
    }
    return h == 0 ? 1 : h;
  }

  void Sync() override {
#if defined(__APPLE__)
    // fsync on macOS leaves the data in the drive's cache.
    int r = ::fcntl(fd_.get(), F_FULLFSYNC);
#else
    // fdatasync also writes the size when it changed, which is all a reader
    // of the data needs; timestamps may stay behind.
    int r = ::fdatasync(fd_.get());
#endif
    if (r != 0) Fail("sync", errno);
  }

 private:
  [[noreturn]] void Fail(const char* what, int err) {
    Throw(ErrorKind::kIOError, std::string("cannot ") + what + " " + path_ + ": " + std::strerror(err));
  }

  std::string path_;
  Fd fd_;
};

// The writer lock is an advisory lock on the database file itself rather than
// on a separate lock file: nothing is left lying around after a crash, and the
// lock belongs to the open file description, so the kernel drops it when the
// holder closes it or dies — a crashed writer never blocks the next one.
//
// Where available it is an OFD byte-range lock on one byte far past any real
// data: unlike classic fcntl locks it is not lost when the process closes some
// other descriptor of the same file (the pager keeps its own), and it conflicts
// between two descriptors of one process too. The range stays clear of the
// byte ranges that other programs sharing the file lock on real offsets.
// Elsewhere flock() gives the same lifetime on the whole file.
class PosixLock final : public FileLock {
 public:
  explicit PosixLock(int fd) : fd_(fd) {}

 private:
  Fd fd_;  // closing it releases the lock
};

#if defined(F_OFD_SETLK)
constexpr off_t kLockOffset = off_t(0x7FFFFFFF00000000);
#endif

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode) override {
    int flags = O_RDONLY;
    if (mode == OpenMode::kReadWrite) flags = O_RDWR;
    if (mode == OpenMode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
    // Creating in a missing directory is a plain I/O failure.
    return std::make_unique<PosixFile>(path, OpenOrThrow(path, flags, "open", mode != OpenMode::kCreate));
  }

  bool FileExists(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    // Guessing "absent" could skip a journal that must be rolled back.
    Throw(ErrorKind::kIOError, "cannot look up " + path + ": " + std::strerror(err));
  }

  void RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) {
      int err = errno;
      Throw(err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kIOError,
            "cannot remove " + path + ": " + std::strerror(err));
    }
  }

  // renameat2 with RENAME_NOREPLACE where the kernel and file system have it,
  // else a hard link and an unlink: both refuse an existing target in one
  // step, so another program's file of that name is never replaced.
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    auto fail = [&](int err) {
      Throw(err == EEXIST ? ErrorKind::kInvalidArgument : ErrorKind::kIOError,
            err == EEXIST ? "file already exists: " + to
                          : "cannot rename " + from + " to " + to + ": " + std::strerror(err));
    };
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail(errno);
#endif
    if (::link(from.c_str(), to.c_str()) != 0) fail(errno);
    if (::unlink(from.c_str()) != 0) {
      int unlink_err = errno;
      ::unlink(to.c_str());  // our own new name: back to one name for the file
      fail(unlink_err);
    }
  }

  void SyncParentDir(const std::string& path) override {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    Fd fd(OpenOrThrow(dir, O_RDONLY | O_DIRECTORY, "open directory", false));
    // EINVAL: the file system cannot sync directories (some network shares);
    // there is nothing more we could do there.
    if (::fsync(fd.get()) != 0) {
      int err = errno;
      if (err != EINVAL) Throw(ErrorKind::kIOError, "cannot sync directory " + dir + ": " + std::strerror(err));
    }
  }

  std::unique_ptr<FileLock> LockExclusive(const std::string& path) override {
    // A write lock needs a descriptor open for writing.
    Fd fd(OpenOrThrow(path, O_RDWR, "lock", true));
#if defined(F_OFD_SETLK)
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset;
    fl.l_len = 1;
    int r = ::fcntl(fd.get(), F_OFD_SETLK, &fl);
    int err = r != 0 ? errno : 0;
    bool busy = err == EAGAIN || err == EACCES;
#else
    int r;
    do {
      r = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    int err = r != 0 ? errno : 0;
    bool busy = err == EWOULDBLOCK;
#endif
    if (busy) Throw(ErrorKind::kBusy, path + " is being written by another program");
    if (r != 0) Throw(ErrorKind::kIOError, "cannot lock " + path + ": " + std::strerror(err));
    return std::make_unique<PosixLock>(fd.release());
  }
#if defined(F_OFD_SETLK)
  // The bytes after the writer's: kLockOffset + 1 the readers' lock, + 2 the
  // pending one. Readers share them, a writer takes them whole. A shared
  // lock needs only a read-only descriptor.
  std::unique_ptr<FileLock> LockReaders(const std::string& path, bool exclusive) override {
    return LockByte(path, kLockOffset + 1, exclusive,
                    exclusive ? " is being read by another program" : " is being written");
  }
  std::unique_ptr<FileLock> LockPending(const std::string& path, bool exclusive) override {
    return LockByte(path, kLockOffset + 2, exclusive,
                    exclusive ? " is being read by another program" : " is about to be written");
  }

 private:
  static std::unique_ptr<FileLock> LockByte(const std::string& path, off_t offset, bool exclusive,
                                            const char* busy) {
    Fd fd(OpenOrThrow(path, exclusive ? O_RDWR : O_RDONLY, "lock", true));
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0) {
      int err = errno;
      if (err == EAGAIN || err == EACCES) Throw(ErrorKind::kBusy, path + busy);
      Throw(ErrorKind::kIOError, "cannot lock " + path + ": " + std::strerror(err));
    }
    return std::make_unique<PosixLock>(fd.release());
  }
#endif
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: usable during exit
  return env;
}

}  // namespace jet
