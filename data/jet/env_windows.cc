// Env::Default(): the real file system through Win32 calls. The same Env as
// env_posix.cc, part for part; where Windows differs, the comment says how.
//
// Paths are UTF-8, as everywhere in the engine, and go to the system as
// UTF-16.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jet/env.h"
#include "jet/error.h"

namespace jet {
namespace {

// Readers are kept out while a writer overwrites pages by byte-range locks
// (LockFileEx) of the handle that took them: they conflict between two
// handles of one process too, and closing another handle of the file lets
// go of none of them, as open-file-description locks do on POSIX systems.
// Windows enforces them on reads and writes of the bytes locked, so they lie
// far past any real data.
static_assert(sizeof(LONGLONG) == 8, "the engine needs 64-bit file offsets");

// Every handle lets the others read, write, rename and remove the file, as a
// descriptor does on POSIX systems: a journal is removed while its writer
// still holds it, a new file renamed while readers may look at it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The class of FILE_DISPOSITION_INFO_EX (Windows 10 1607), which older
// headers leave out.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) Throw(ErrorKind::kIOError, "cannot use the name " + text + ": it is not UTF-8", Cause::kNotFound);
  std::wstring wide(size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* wide, size_t length) {
  if (length == 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide, int(length), text.data(), n, nullptr, nullptr);
  return text;
}

// What the system says of an error, in the user's language, on one line.
std::string Describe(DWORD err) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? Narrow(text, n) : "error " + std::to_string(err);
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message;
}

// `path` made whole: absolute, with backslashes, without . or .. parts.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(path.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
    if (n == 0) return path;  // the call that takes it says what is wrong
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);  // the size it needs, with the terminating NUL
  }
}

// `path` as the system's calls take it. Past MAX_PATH characters a path
// only reaches them with the \\?\ prefix (\\?\UNC\ for a share), which
// also turns off their tidying of the path: it is made whole first.
std::wstring SystemPath(const std::string& path) {
  auto prefixed = [](const std::wstring& p) { return p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\"); };
  const std::wstring wide = Wide(path);
  if (wide.size() < MAX_PATH || prefixed(wide)) return wide;
  const std::wstring full = FullPath(wide);
  if (prefixed(full)) return full;  // a device
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Virus scanners, indexers and backup programs open a file just written or
// renamed for a moment without sharing it: opening, renaming or removing it
// then fails with a sharing violation. Such a call is tried again a few
// times, a little longer apart each time (under a second in all), before
// its failure counts. A lock conflict of LockFileEx is another matter, the
// busy the caller decides on, and is never retried here.
constexpr int kRetries = 8;
constexpr DWORD kRetryStepMillis = 25;

bool IsTransient(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

// Runs `attempt` (true: done) until it is done or fails for good; the
// error of its last try stays in GetLastError.
template <typename Attempt>
bool Retrying(Attempt attempt) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    const DWORD err = ::GetLastError();
    if (!IsTransient(err) || tries > kRetries) return false;
    ::Sleep(kRetryStepMillis * DWORD(tries));
  }
}

HANDLE CreateFileRetrying(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD flags) {
  HANDLE h = INVALID_HANDLE_VALUE;
  Retrying([&] {
    h = ::CreateFileW(path.c_str(), access, share, security, disposition, flags, nullptr);
    return h != INVALID_HANDLE_VALUE;
  });
  return h;
}

Cause CauseOf(DWORD err) {
  switch (err) {
    case ERROR_SUCCESS: return Cause::kNone;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Cause::kNoSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return Cause::kPermission;
    case ERROR_WRITE_PROTECT: return Cause::kReadOnlyFileSystem;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Cause::kBusy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: return Cause::kNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Cause::kExists;
    case ERROR_DIRECTORY:
    case ERROR_CANT_ACCESS_FILE: return Cause::kNotRegularFile;
    default: return Cause::kOther;
  }
}

// A handle closed on every path out, so that a throw leaks nothing.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

// A failed system call on `path`: kFileNotFound for a missing file when
// `missing_is_not_found`, kIOError for every other failure, with its cause.
[[noreturn]] void Fail(const std::string& what, const std::string& path, DWORD err,
                       bool missing_is_not_found = false) {
  const Cause cause = CauseOf(err);
  Throw(cause == Cause::kNotFound && missing_is_not_found ? ErrorKind::kFileNotFound : ErrorKind::kIOError,
        "cannot " + what + " " + path + ": " + Describe(err), cause);
}

[[noreturn]] void NotRegular(const std::string& path, const char* what) {
  Throw(ErrorKind::kIOError, "cannot open " + path + ": it is " + std::string(what) + ", not a file",
        Cause::kNotRegularFile);
}

// Opens a regular file. A pipe or a device (CON, NUL, COM1) opens without
// waiting on Windows, and GetFileType tells what it is before a byte is read.
// With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link or junction is opened
// itself, and refused.
// `security`, when given, is the protection of a file it makes.
HANDLE OpenRegular(const std::string& path, DWORD access, DWORD disposition, DWORD flags, bool missing_is_not_found,
                   SECURITY_ATTRIBUTES* security = nullptr) {
  const std::wstring wide = SystemPath(path);
  HANDLE h = CreateFileRetrying(wide, access, kShareAll, security, disposition, FILE_ATTRIBUTE_NORMAL | flags);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // A folder does not open as a file; it is refused as POSIX refuses it.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (err == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      NotRegular(path, "a folder");
    Fail("open", path, err, missing_is_not_found);
  }
  Handle guard(h);
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_PIPE) NotRegular(path, "a pipe");
  if (type != FILE_TYPE_DISK) NotRegular(path, "a device");
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) Fail("stat", path, ::GetLastError());
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) NotRegular(path, "a folder");
  if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      IsReparseTagNameSurrogate(tag.ReparseTag))
    NotRegular(path, "a symbolic link");
  return guard.release();
}

// The user running this program, and the owner Windows gives the files it
// makes (the Administrators group, for an elevated administrator): a file
// owned by either is this user's.
struct ProcessUser {
  std::vector<uint8_t> user, default_owner;
};

std::vector<uint8_t> CopyOfSid(PSID sid) {
  std::vector<uint8_t> copy(::GetLengthSid(sid));
  ::CopySid(DWORD(copy.size()), copy.data(), sid);
  return copy;
}

const ProcessUser& Me() {
  static const ProcessUser me = [] {
    ProcessUser found;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return found;
    Handle guard(token);
    auto query = [&](TOKEN_INFORMATION_CLASS what) {
      DWORD size = 0;
      ::GetTokenInformation(token, what, nullptr, 0, &size);
      std::vector<uint8_t> buf(size);
      if (size == 0 || !::GetTokenInformation(token, what, buf.data(), size, &size)) buf.clear();
      return buf;
    };
    std::vector<uint8_t> user = query(TokenUser), owner = query(TokenOwner);
    if (!user.empty()) found.user = CopyOfSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    if (!owner.empty()) found.default_owner = CopyOfSid(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner);
    return found;
  }();
  return me;
}

// A file system without owners (FAT, some shares): the owner is nobody
// known, so never this user, but the same for every file there, where
// whoever may put a journal beside a file may as well change the file.
constexpr uint32_t kUnknownOwner = 0xFFFFFFFFu;

// A file's owner as FileInfo has it. Windows names users by SID, which has
// no number: `owner` is 0 for the system's administrators (the
// Administrators group, LocalSystem), whom POSIX systems call root, and a
// hash of the SID for anyone else, the SID kept so that UserName can name
// them (two users' hashes are the same once in four billion pairs).
struct Owner {
  bool mine = false;
  uint32_t id = kUnknownOwner;
};

std::mutex owner_names_mutex;
std::map<uint32_t, std::vector<uint8_t>>& OwnerSids() {
  static auto* sids = new std::map<uint32_t, std::vector<uint8_t>>;  // never destroyed: usable during exit
  return *sids;
}

Owner OwnerOf(HANDLE h) {
  PSID sid = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr, &sd) !=
      ERROR_SUCCESS)
    return {};
  Owner owner;
  if (sid && ::IsValidSid(sid)) {
    const ProcessUser& me = Me();
    auto is = [&](const std::vector<uint8_t>& other) {
      return !other.empty() && ::EqualSid(sid, const_cast<uint8_t*>(other.data()));
    };
    owner.mine = is(me.user) || is(me.default_owner);
    if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid)) {
      owner.id = 0;
    } else {
      const std::vector<uint8_t> bytes = CopyOfSid(sid);
      uint32_t hash = 0x811c9dc5u;
      for (uint8_t b : bytes) hash = (hash ^ b) * 0x01000193u;
      owner.id = hash == 0 || hash == kUnknownOwner ? 1 : hash;
      std::lock_guard<std::mutex> lock(owner_names_mutex);
      OwnerSids().emplace(owner.id, bytes);
    }
  }
  ::LocalFree(sd);
  return owner;
}

// DOMAIN\user for an owner seen by OwnerOf; its SID (S-1-5-...) when the
// account is gone.
std::string OwnerName(uint32_t id) {
  std::vector<uint8_t> sid;
  {
    std::lock_guard<std::mutex> lock(owner_names_mutex);
    auto it = OwnerSids().find(id);
    if (it == OwnerSids().end()) return {};
    sid = it->second;
  }
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid.data(), name, &name_size, domain, &domain_size, &use))
    return (domain_size > 0 ? Narrow(domain, domain_size) + "\\" : std::string()) + Narrow(name, name_size);
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid.data(), &text)) return {};
  std::string result = Narrow(text, std::wcslen(text));
  ::LocalFree(text);
  return result;
}

class WindowsFile final : public File {
 public:
  WindowsFile(std::string path, HANDLE h, bool writable) : path_(std::move(path)), h_(h), writable_(writable) {}

  uint64_t Size() override {
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(h_.get(), &size)) Fail("stat", ::GetLastError());
    return uint64_t(size.QuadPart);
  }

  // Windows keeps no permission bits: a file's access is its list of
  // permissions (ACL), which a new file inherits from its folder. The bits
  // say what the read-only attribute does.
  FileInfo Info() override {
    BY_HANDLE_FILE_INFORMATION by_handle;
    FILE_STANDARD_INFO standard;
    if (!::GetFileInformationByHandle(h_.get(), &by_handle) ||
        !::GetFileInformationByHandleEx(h_.get(), FileStandardInfo, &standard, sizeof standard))
      Fail("stat", ::GetLastError());
    FileInfo info;
    info.permissions = (by_handle.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    const Owner owner = OwnerOf(h_.get());
    info.owned = owner.mine;
    info.owner = owner.id;
    // A file removed while handles are open stays until the last one closes
    // (unless removed with POSIX semantics): its name is gone all the same.
    info.links = standard.DeletePending ? 0 : uint64_t(standard.NumberOfLinks);
    info.device = by_handle.dwVolumeSerialNumber;
    info.inode = uint64_t(by_handle.nFileIndexHigh) << 32 | by_handle.nFileIndexLow;
    return info;
  }

  // Windows makes no file without a name (CreateUnnamedFile gives none), so
  // there is nothing to name here: File::LinkAs refuses.

  size_t Read(uint64_t offset, uint8_t* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = At(offset + done);
      DWORD got = 0;
      if (!::ReadFile(h_.get(), buf + done, Chunk(n - done), &got, &at)) {
        const DWORD err = ::GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        Fail("read", err);
      }
      if (got == 0) break;  // end of file
      done += got;
    }
    return done;
  }

  void Write(uint64_t offset, const uint8_t* buf, size_t n) override {
    size_t done = 0;
    while (done < n) {
      OVERLAPPED at = At(offset + done);
      DWORD put = 0;
      if (!::WriteFile(h_.get(), buf + done, Chunk(n - done), &put, &at)) Fail("write", ::GetLastError());
      // A write makes no progress only when the device is out of room.
      if (put == 0) Fail("write", ERROR_DISK_FULL);
      done += put;
    }
  }

  void Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = LONGLONG(size);
    if (!::SetFileInformationByHandle(h_.get(), FileEndOfFileInfo, &end, sizeof end))
      Fail("truncate", ::GetLastError());
  }

  // No ChangeStamp (File's 0: readers read afresh): Windows keeps file
  // times loosely (FAT to two seconds, and NTFS may set a written file's
  // late), so they cannot tell that another program wrote meanwhile.

  void Sync() override {
    // FlushFileBuffers needs a handle that may write; one that may not has
    // written nothing to flush.
    if (!writable_) return;
    if (!::FlushFileBuffers(h_.get())) Fail("sync", ::GetLastError());
  }

 private:
  [[noreturn]] void Fail(const char* what, DWORD err) { jet::Fail(what, path_, err); }

  static OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
  }
  // ReadFile and WriteFile take at most a DWORD's worth at once.
  static DWORD Chunk(size_t n) { return DWORD(n < (size_t(1) << 30) ? n : size_t(1) << 30); }

  std::string path_;
  Handle h_;
  bool writable_;
};

// The locks are byte-range locks on the database file itself rather than on
// a separate lock file: nothing is left lying around after a crash, and they
// belong to the handle, so the system drops them when the holder dies — a
// crashed writer never blocks the next one.
//
// They are three bytes far past any real data, where no read or write of the
// file ever goes (Windows would refuse them while locked): kLockOffset the
// writer's, + 1 the readers', + 2 the pending one. The range stays clear of
// the byte ranges that other programs sharing the file lock on real offsets.
constexpr uint64_t kLockOffset = 0x7FFFFFFF00000000u;

bool LockAt(HANDLE h, uint64_t offset, bool exclusive) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return ::LockFileEx(h, flags, 0, 1, 0, &at) != 0;
}

bool UnlockAt(HANDLE h, uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  return ::UnlockFileEx(h, 0, 1, 0, &at) != 0;
}

bool IsBusy(DWORD err) { return err == ERROR_LOCK_VIOLATION; }

// The three lock bytes through one handle. Windows neither merges nor
// converts byte-range locks and refuses to unlock a byte not locked, so each
// byte is locked on its own and what is held is kept here: a byte taken
// again in its other mode is let go of first. Locks of one handle conflict
// with each other (unlike those of one open file description), so the
// holder is one FileLocks object, with a handle of its own, as on POSIX
// systems. Closing a handle lets go of its locks only once the system gets
// round to it: they are let go of at once, then the handle closed.
class WindowsLocks final : public FileLocks {
 public:
  WindowsLocks(std::string path, HANDLE h, bool writable) : path_(std::move(path)), h_(h), writable_(writable) {}
  ~WindowsLocks() override { Unlock(kWriter | kReaders | kPending, /*quietly=*/true); }

  void Lock(unsigned which, bool exclusive) override {
    if (which & kWriter) exclusive = true;
    // Kept as on POSIX systems, where a write lock needs a descriptor open
    // for writing: one who may only read the file cannot keep writers out.
    if (exclusive && !writable_)
      Throw(ErrorKind::kInvalidArgument, "cannot lock " + path_ + " exclusive: its locks are open read-only");
    const Mode want = exclusive ? kExclusive : kShared;
    Mode before[3];
    std::copy(std::begin(held_), std::end(held_), before);
    for (int i = 0; i < 3; ++i) {
      if (!(which & (1u << i)) || held_[i] == want) continue;
      if (held_[i] != kNone) Release(i);
      if (LockAt(h_.get(), kLockOffset + uint64_t(i), exclusive)) {
        held_[i] = want;
        continue;
      }
      const DWORD err = ::GetLastError();
      // All or none: back to what was held before this call.
      for (int j = 0; j <= i; ++j) {
        if (held_[j] == before[j]) continue;
        if (held_[j] != kNone) Release(j);
        if (before[j] != kNone && LockAt(h_.get(), kLockOffset + uint64_t(j), before[j] == kExclusive))
          held_[j] = before[j];
      }
      if (IsBusy(err)) ThrowLocksBusy(path_, which, exclusive);
      Fail("lock", path_, err);
    }
  }

  void Unlock(unsigned which) override { Unlock(which, false); }

 private:
  enum Mode { kNone, kShared, kExclusive };

  void Unlock(unsigned which, bool quietly) {
    for (int i = 0; i < 3; ++i) {
      if (!(which & (1u << i)) || held_[i] == kNone) continue;
      if (!UnlockAt(h_.get(), kLockOffset + uint64_t(i)) && !quietly) Fail("unlock", path_, ::GetLastError());
      held_[i] = kNone;
    }
  }
  void Release(int i) {
    UnlockAt(h_.get(), kLockOffset + uint64_t(i));
    held_[i] = kNone;
  }

  std::string path_;
  Handle h_;
  bool writable_;
  Mode held_[3] = {kNone, kNone, kNone};
};

// A handle that may remove the file (or link) at `path`, or
// INVALID_HANDLE_VALUE.
HANDLE OpenToRemove(const std::wstring& path) {
  return CreateFileRetrying(path, DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool MoveRetrying(const std::wstring& from, const std::wstring& to) {
  return Retrying([&] { return ::MoveFileExW(from.c_str(), to.c_str(), 0) != 0; });
}

// The protection a new file takes from the file at `path`: its list of
// permissions (DACL) as it stands, inheriting from the folder or not as
// that file does. Empty where the file system keeps none (FAT, some
// shares), where the new file has none either.
class ProtectionOf {
 public:
  explicit ProtectionOf(const std::string& path) {
    PACL dacl = nullptr;
    const DWORD err = ::GetNamedSecurityInfoW(SystemPath(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                              nullptr, nullptr, &dacl, nullptr, &source_);
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) return;
    // Without it the new file would take its folder's, which may let
    // anyone read what this one keeps from them.
    if (err != ERROR_SUCCESS) Fail("read the permissions of", path, err, true);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(source_, &control, &revision);
    ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE);
    ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    have_ = true;
  }
  ~ProtectionOf() {
    if (source_) ::LocalFree(source_);
  }
  ProtectionOf(const ProtectionOf&) = delete;
  ProtectionOf& operator=(const ProtectionOf&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return have_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR source_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool have_ = false;
};

class WindowsEnv final : public Env {
 public:
  std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode, const FileOptions& options) override {
    DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
    if (mode != OpenMode::kReadOnly) access |= GENERIC_WRITE;
    // OPEN_ALWAYS and then emptying it, as O_CREAT | O_TRUNC: CREATE_ALWAYS
    // would also reset the file's attributes.
    if (mode == OpenMode::kCreate) disposition = OPEN_ALWAYS;
    // CREATE_NEW fails for any name already there, a dangling link too.
    if (mode == OpenMode::kCreateNew) disposition = CREATE_NEW;
    const DWORD flags = options.follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
    // Creating in a missing directory is a plain I/O failure.
    const bool creates = mode == OpenMode::kCreate || mode == OpenMode::kCreateNew;
    // options.permissions: a new file's access is the one its folder hands
    // down (see Info), or that of options.protection_of.
    std::optional<ProtectionOf> protection;
    if (mode == OpenMode::kCreateNew && !options.protection_of.empty()) protection.emplace(options.protection_of);
    auto file = std::make_unique<WindowsFile>(
        path, OpenRegular(path, access, disposition, flags, !creates, protection ? protection->attributes() : nullptr),
        mode != OpenMode::kReadOnly);
    if (mode == OpenMode::kCreate) file->Truncate(0);
    return file;
  }

  // Windows has no file without a name that could be given one later (a
  // file marked to be deleted on close cannot be kept): create builds the
  // file under a temporary name instead.
  std::unique_ptr<File> CreateUnnamedFile(const std::string&) override { return nullptr; }

  // The name the system reaches the file by, every link and junction
  // resolved, as a drive path (C:\...) or a share (\\server\share\...).
  std::string RealPath(const std::string& path) override {
    Handle h(CreateFileRetrying(SystemPath(path), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS));
    if (h.get() == INVALID_HANDLE_VALUE) Fail("find", path, ::GetLastError(), true);
    std::wstring real(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetFinalPathNameByHandleW(h.get(), real.data(), DWORD(real.size()), FILE_NAME_NORMALIZED);
      if (n == 0 && ::GetLastError() == ERROR_MORE_DATA) {
        // Wine's answer for a name past MAX_PATH: the path made whole,
        // without its links resolved, is the best name there is then.
        real = FullPath(SystemPath(path));
        break;
      }
      if (n == 0) Fail("find", path, ::GetLastError(), true);
      if (n < real.size()) {
        real.resize(n);
        break;
      }
      real.resize(n);  // the size it needs, with the terminating NUL
    }
    if (real.starts_with(L"\\\\?\\UNC\\")) {
      real.replace(0, 8, L"\\\\");
    } else if (real.starts_with(L"\\\\?\\")) {
      real.erase(0, 4);
    }
    return Narrow(real.data(), real.size());
  }

  // GetFileAttributesW looks at a link itself: a link counts as there,
  // dangling or not, so that nothing is ever created through one.
  bool FileExists(const std::string& path) override {
    if (::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    // A file being removed (its last handle still open) answers so: its
    // name is there until then.
    if (err == ERROR_ACCESS_DENIED) return true;
    // Guessing "absent" could skip a journal that must be rolled back.
    Fail("look up", path, err);
  }

  // The name goes at once, as with unlink, and the file with its last
  // handle: removed with POSIX semantics where the file system has them
  // (NTFS on Windows 10 and later); elsewhere a file still open would keep
  // its name until then, so it is first renamed out of the way (a system
  // crash before its last handle closes leaves it as
  // "<name>.removed-<n>"). A link is removed, not what it leads to.
  void RemoveFile(const std::string& path) override {
    const std::wstring wide = SystemPath(path);
    {
      Handle h(OpenToRemove(wide));
      if (h.get() == INVALID_HANDLE_VALUE) Fail("remove", path, ::GetLastError(), true);
      FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
      if (::SetFileInformationByHandle(h.get(), kFileDispositionInfoEx, &now, sizeof now)) return;
    }
    std::wstring aside;
    for (uint64_t n = ::GetTickCount64() ^ ::GetCurrentProcessId();; ++n) {
      aside = SystemPath(path + ".removed-" + std::to_string(n % 1000000));
      if (MoveRetrying(wide, aside)) break;
      const DWORD err = ::GetLastError();
      if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) continue;
      aside = wide;  // cannot be moved (another program's handle): removed where it is
      break;
    }
    Handle h(OpenToRemove(aside));
    FILE_DISPOSITION_INFO on_close{TRUE};
    if (h.get() == INVALID_HANDLE_VALUE ||
        !::SetFileInformationByHandle(h.get(), FileDispositionInfo, &on_close, sizeof on_close))
      Fail("remove", path, ::GetLastError(), true);
  }

  // MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses an existing target
  // in the same step as the rename, so another program's file of that name
  // is never replaced.
  void RenameNoReplace(const std::string& from, const std::string& to) override {
    if (MoveRetrying(SystemPath(from), SystemPath(to))) return;
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)
      Throw(ErrorKind::kInvalidArgument, "file already exists: " + to, Cause::kExists);
    Fail("rename " + from + " to", to, err);
  }

  // Nothing to do: NTFS writes every change to a folder (a name made,
  // removed or renamed) to its own log before the change counts, in order,
  // and replays that log after a crash; a file's FlushFileBuffers writes the
  // log up to its own changes, and with it every earlier change of a name.
  // Windows also has no call that syncs a folder alone.
  void SyncParentDir(const std::string&) override {}

  std::string UserName(uint32_t uid) override {
    if (uid == 0) return "Administrators";
    const std::string name = OwnerName(uid);
    return name.empty() ? Env::UserName(uid) : name;
  }

  // As on POSIX systems, only a user who may write the file opens its locks
  // read-write; a shared lock needs only a handle that may read.
  std::unique_ptr<FileLocks> OpenLocks(const std::string& path, OpenMode mode) override {
    const bool writable = mode != OpenMode::kReadOnly;
    const DWORD access = writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    return std::make_unique<WindowsLocks>(path, OpenRegular(path, access, OPEN_EXISTING, 0, true), writable);
  }
};

}  // namespace

Env* Env::Default() {
  static WindowsEnv* env = new WindowsEnv;  // never destroyed: usable during exit
  return env;
}

}  // namespace jet
