// Env::Default(): the real file system through POSIX calls.

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "jet/env.h"
#include "jet/error.h"

namespace jet {
namespace {

static_assert(sizeof(off_t) == 8, "the engine needs 64-bit file offsets");

// Readers are kept out while a writer overwrites pages by byte-range locks
// that belong to the open file description: classic fcntl locks go when the
// process closes any descriptor of the file and never conflict within one
// process, and flock() has one lock per file where three are needed. A
// system without them would get readers that are not kept out.
#if !defined(F_OFD_SETLK)
#error "open-file-description locks (F_OFD_SETLK) are needed to keep readers out while pages are overwritten"
#endif

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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

// A failed system call on `path`: kFileNotFound for a missing file when
// `missing_is_not_found`, kIOError for every other failure, with its cause.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err, bool missing_is_not_found = false) {
  const Cause cause = CauseOfErrno(err);
  Throw(cause == Cause::kNotFound && missing_is_not_found ? ErrorKind::kFileNotFound : ErrorKind::kIOError,
        "cannot " + what + " " + path + ": " + std::strerror(err), cause);
}

[[noreturn]] void NotRegular(const std::string& path, const struct stat& st) {
  const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISLNK(st.st_mode)  ? "a symbolic link"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  Throw(ErrorKind::kIOError, "cannot open " + path + ": it is " + std::string(what) + ", not a file",
        Cause::kNotRegularFile);
}

// Opens a regular file. Without O_NONBLOCK opening a pipe waits for a writer
// (forever, if none comes); with it the open returns at once, and fstat
// tells what it is before a byte is read.
int OpenRegular(const std::string& path, int flags, mode_t mode, bool missing_is_not_found) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    // A link at a path opened with O_NOFOLLOW.
    if (err == ELOOP && (flags & O_NOFOLLOW)) {
      Throw(ErrorKind::kIOError, "cannot open " + path + ": it is a symbolic link, not a file",
            Cause::kNotRegularFile);
    }
    Fail("open", path, err, missing_is_not_found);
  }
  Fd guard(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail("stat", path, errno);
  if (!S_ISREG(st.st_mode)) NotRegular(path, st);
  // Reads and writes of a regular file ignore O_NONBLOCK: it may stay.
  return guard.release();
}

class PosixFile final : public File {
 public:
  PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  uint64_t Size() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) Fail("stat", errno);
    return uint64_t(st.st_size);
  }

  FileInfo Info() override {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) Fail("stat", errno);
    return {uint32_t(st.st_mode & 07777), st.st_uid == ::geteuid(), uint64_t(st.st_nlink), uint64_t(st.st_dev),
            uint64_t(st.st_ino), uint32_t(st.st_uid)};
  }

  // linkat through /proc/self/fd needs no privilege; AT_EMPTY_PATH, where
  // /proc is missing, does.
  void LinkAs(const std::string& path) override {
    if (!unnamed_) File::LinkAs(path);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    int r = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
#if defined(AT_EMPTY_PATH)
    if (r != 0 && errno == ENOENT) r = ::linkat(fd_.get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
#endif
    if (r != 0) {
      const int err = errno;
      if (err == EEXIST) Throw(ErrorKind::kInvalidArgument, "file already exists: " + path, Cause::kExists);
      jet::Fail("name", path, err);
    }
    path_ = path;
    unnamed_ = false;
  }
  void set_unnamed() { unnamed_ = true; }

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
  [[noreturn]] void Fail(const char* what, int err) { jet::Fail(what, path_, err); }

  std::string path_;
  Fd fd_;
  bool unnamed_ = false;
};

// The locks are advisory locks on the database file itself rather than on a
// separate lock file: nothing is left lying around after a crash, and they
// belong to the open file description, so the kernel drops them when the
// holder closes it or dies — a crashed writer never blocks the next one.
//
// They are OFD byte-range locks on three bytes far past any real data:
// kLockOffset the writer's, + 1 the readers', + 2 the pending one. Unlike
// classic fcntl locks they are not lost when the process closes some other
// descriptor of the same file (the pager keeps its own), and they conflict
// between two descriptors of one process too. The range stays clear of the
// byte ranges that other programs sharing the file lock on real offsets.
constexpr off_t kLockOffset = off_t(0x7FFFFFFF00000000);

// The three lock bytes through one descriptor: a run of them is one call.
// Locks of one open file description never conflict with each other, so
// one holder is one FileLocks object, with a descriptor of its own.
class PosixLocks final : public FileLocks {
 public:
  PosixLocks(std::string path, int fd, bool writable) : path_(std::move(path)), fd_(fd), writable_(writable) {}

  void Lock(unsigned which, bool exclusive) override {
    if (which & kWriter) exclusive = true;
    // A write lock needs a descriptor open for writing.
    if (exclusive && !writable_)
      Throw(ErrorKind::kInvalidArgument, "cannot lock " + path_ + " exclusive: its locks are open read-only");
    if (Set(which, exclusive ? F_WRLCK : F_RDLCK) == 0) return;
    const int err = errno;
    if (err == EAGAIN || err == EACCES) ThrowLocksBusy(path_, which, exclusive);
    Fail("lock", path_, err);
  }

  void Unlock(unsigned which) override {
    if (Set(which, F_UNLCK) != 0) Fail("unlock", path_, errno);
  }

 private:
  // The bytes from the lowest lock in `which` to the highest (the middle
  // one too, which no caller leaves out).
  int Set(unsigned which, short type) {
    const int first = (which & kWriter) ? 0 : (which & kReaders) ? 1 : 2;
    const int last = (which & kPending) ? 2 : (which & kReaders) ? 1 : 0;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = kLockOffset + first;
    fl.l_len = last - first + 1;
    return ::fcntl(fd_.get(), F_OFD_SETLK, &fl);
  }

  std::string path_;
  Fd fd_;  // closing it lets go of every lock
  bool writable_;
};

class PosixEnv final : public Env {
 public:
  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options) override {
    int flags = O_RDONLY;
    if (mode == OpenMode::kReadWrite) flags = O_RDWR;
    if (mode == OpenMode::kCreate) flags = O_RDWR | O_CREAT | O_TRUNC;
    // O_EXCL fails for any name already there, a dangling link too.
    if (mode == OpenMode::kCreateNew) flags = O_RDWR | O_CREAT | O_EXCL;
    if (!options.follow_links) flags |= O_NOFOLLOW;
    // Creating in a missing directory is a plain I/O failure.
    const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
    Fd fd(OpenRegular(path, flags, mode == OpenMode::kCreateNew ? 0600 : 0666, !creates));
    if (mode == OpenMode::kCreateNew && ::fchmod(fd.get(), mode_t(options.permissions & 07777)) != 0) {
      const int err = errno;
      ::unlink(path.c_str());  // just made, by us
      Fail("set the permissions of", path, err);
    }
    return std::make_unique<PosixFile>(path, fd.release());
  }

  std::unique_ptr<File> CreateUnnamedFile(const std::string& path) override {
#if defined(O_TMPFILE)
    const std::string dir = DirOf(path);
    int fd;
    do {
      fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      const int err = errno;
      // Kernels and file systems without it say so in one of these ways.
      if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS) return nullptr;
      Fail("create a file in", dir, err);
    }
    auto file = std::make_unique<PosixFile>(path, fd);
    file->set_unnamed();
    return file;
#else
    (void)path;
    return nullptr;
#endif
  }

  std::string RealPath(const std::string& path) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) Fail("find", path, errno, true);
    std::string result(real);
    std::free(real);
    return result;
  }

  // lstat: a link counts as there, dangling or not, so that nothing is
  // ever created through one.
  bool FileExists(const std::string& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return true;
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    // Guessing "absent" could skip a journal that must be rolled back.
    Fail("look up", path, err);
  }

  void RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) Fail("remove", path, errno, true);
  }

  // renameat2 with RENAME_NOREPLACE where the kernel and file system have it,
  // else a hard link and an unlink: both refuse an existing target in one
  // step, so another program's file of that name is never replaced.
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    auto fail = [&](int err) {
      if (err == EEXIST) Throw(ErrorKind::kInvalidArgument, "file already exists: " + to, Cause::kExists);
      Fail("rename " + from + " to", to, err);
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
    const std::string dir = DirOf(path);
    int fd;
    do {
      fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Fail("open directory", dir, errno);
    Fd guard(fd);
    // EINVAL: the file system cannot sync directories (some network shares);
    // there is nothing more we could do there.
    if (::fsync(fd) != 0 && errno != EINVAL) Fail("sync directory", dir, errno);
  }

  std::string UserName(uint32_t uid) override {
    std::vector<char> buf(16384);
    struct passwd pw, *found = nullptr;
    int r;
    while ((r = ::getpwuid_r(uid_t(uid), &pw, buf.data(), buf.size(), &found)) == ERANGE && buf.size() < (1u << 20))
      buf.resize(buf.size() * 2);
    if (r != 0 || !found || !found->pw_name || !*found->pw_name) return Env::UserName(uid);
    return found->pw_name;
  }

  // A shared lock needs only a read-only descriptor.
  std::unique_ptr<FileLocks> OpenLocks(const std::string& path, OpenMode mode) override {
    const bool writable = mode != OpenMode::kReadOnly;
    return std::make_unique<PosixLocks>(path, OpenRegular(path, writable ? O_RDWR : O_RDONLY, 0, true), writable);
  }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv* env = new PosixEnv;  // never destroyed: usable during exit
  return env;
}

}  // namespace jet
