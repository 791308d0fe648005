// The Windows Env where Windows differs from POSIX systems: byte-range
// locks that are per handle and neither merge nor convert, a lock of a
// process that dies, names removed while handles are open, hard links,
// renames that never replace, what a file is and whose, and UTF-8 names.
// The contract both share is tested in env_test.cc.

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/env.h"
#include "jet/error.h"
#include "engine/test_util.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// The code of the jet::Error `body` throws, as kind and cause.
struct Thrown {
  ErrorKind kind = ErrorKind::kCorruption;
  Cause cause = Cause::kNone;
  bool thrown = false;
};
Thrown ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& e) {
    return {e.kind(), e.cause(), true};
  }
  return {};
}

std::wstring Wide(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()))));
  return wide;
}

class WindowsEnvTest : public testing::Test {
 protected:
  void SetUp() override { env_->OpenFile(db_, OpenMode::kCreate); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  testutil::TempDir dir_;
  Env* env_ = Env::Default();
  const std::string db_ = File("db.mdb");
};

TEST_F(WindowsEnvTest, SeveralLocksAreTakenAllOrNone) {
  auto locks = env_->OpenLocks(db_);
  auto reader = env_->LockReaders(db_, false);  // a reader of another handle
  Thrown busy = ErrorOf([&] { locks->Lock(FileLocks::kPending | FileLocks::kReaders, true); });
  EXPECT_TRUE(busy.thrown);
  EXPECT_EQ(busy.kind, ErrorKind::kBusy);
  // The pending lock, free itself, was let go of again.
  EXPECT_NE(env_->LockPending(db_, true), nullptr);

  // Taking what is held again, or letting go of what is not, is no failure
  // (Windows itself refuses both).
  locks->Lock(FileLocks::kWriter, true);
  locks->Lock(FileLocks::kWriter, true);
  locks->Unlock(FileLocks::kReaders | FileLocks::kPending);
  EXPECT_EQ(ErrorOf([&] { env_->LockExclusive(db_); }).kind, ErrorKind::kBusy);
  reader.reset();
  locks->Lock(FileLocks::kPending | FileLocks::kReaders, true);
  EXPECT_EQ(ErrorOf([&] { env_->LockReaders(db_, false); }).kind, ErrorKind::kBusy);
  EXPECT_EQ(ErrorOf([&] { env_->LockPending(db_, false); }).kind, ErrorKind::kBusy);
  locks->Unlock(FileLocks::kReaders | FileLocks::kPending);
  EXPECT_NE(env_->LockReaders(db_, false), nullptr);
  EXPECT_EQ(ErrorOf([&] { env_->LockExclusive(db_); }).kind, ErrorKind::kBusy) << "the writer's is still held";
  locks.reset();
  EXPECT_NE(env_->LockExclusive(db_), nullptr) << "gone with the object";
}

// In a child: holds the writer's lock of the file named until it is
// ended; tells the parent "L" once it has it.
const testutil::ChildStep kHoldLock("hold-writer-lock", [](const std::vector<std::string>& args) {
  auto lock = Env::Default()->LockExclusive(args.at(0));
  testutil::TellParent("L");
  std::this_thread::sleep_for(std::chrono::minutes(5));
  return 1;
});

TEST_F(WindowsEnvTest, LockOfAProcessThatDiesGoesWithIt) {
  testutil::ChildProcess holder(kHoldLock, {db_});  // ended whatever happens: it would hold the lock for minutes
  ASSERT_EQ(holder.Read(1), "L") << "the other process did not take the lock";

  Thrown busy = ErrorOf([&] { env_->LockExclusive(db_); });
  EXPECT_EQ(busy.kind, ErrorKind::kBusy);
  EXPECT_EQ(busy.cause, Cause::kBusy);
  EXPECT_EQ(ErrorOf([&] { env_->OpenLocks(db_)->Lock(FileLocks::kWriter, true); }).kind, ErrorKind::kBusy);

  holder.Kill();
  holder.Wait();
  // The system lets go of a dead process's locks soon, not at once.
  std::unique_ptr<FileLock> lock;
  for (int i = 0; i < 200 && !lock; ++i) {
    try {
      lock = env_->LockExclusive(db_);
    } catch (const Error& e) {
      ASSERT_EQ(e.kind(), ErrorKind::kBusy);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_NE(lock, nullptr);
}

TEST_F(WindowsEnvTest, RenameNeverReplacesAndWorksWhileTheFileIsOpen) {
  const std::string from = File("from"), to = File("to");
  auto open = env_->OpenFile(from, OpenMode::kCreate);
  open->Write(0, reinterpret_cast<const uint8_t*>("new"), 3);
  env_->OpenFile(to, OpenMode::kCreate)->Write(0, reinterpret_cast<const uint8_t*>("old"), 3);

  Thrown taken = ErrorOf([&] { env_->RenameNoReplace(from, to); });
  EXPECT_EQ(taken.kind, ErrorKind::kInvalidArgument);
  EXPECT_EQ(taken.cause, Cause::kExists);
  EXPECT_EQ(testutil::ReadBytes(to), "old");
  EXPECT_TRUE(env_->FileExists(from));

  env_->RemoveFile(to);
  env_->RenameNoReplace(from, to);
  EXPECT_FALSE(env_->FileExists(from));
  EXPECT_EQ(testutil::ReadBytes(to), "new");
  open->Write(3, reinterpret_cast<const uint8_t*>("!"), 1);
  open.reset();
  EXPECT_EQ(testutil::ReadBytes(to), "new!") << "the handle follows its file";
}

TEST_F(WindowsEnvTest, NamesLinksAndWhichFileItIs) {
  auto a = env_->OpenFile(db_, OpenMode::kReadWrite);
  auto b = env_->OpenFile(db_, OpenMode::kReadOnly);
  auto other = env_->OpenFile(File("other"), OpenMode::kCreate);
  const FileInfo ia = a->Info(), ib = b->Info(), io = other->Info();
  EXPECT_EQ(ia.links, 1u);
  EXPECT_TRUE(ia.device == ib.device && ia.inode == ib.inode) << "two handles of one file";
  EXPECT_FALSE(ia.device == io.device && ia.inode == io.inode) << "two files";
  EXPECT_TRUE(ia.owned) << "made by this user";
  EXPECT_FALSE(env_->UserName(ia.owner).empty());

  ASSERT_TRUE(CreateHardLinkW(Wide(File("second")).c_str(), Wide(db_).c_str(), nullptr));
  EXPECT_EQ(a->Info().links, 2u);
  env_->RemoveFile(File("second"));
  EXPECT_FALSE(env_->FileExists(File("second")));

  // Removed while open: the name is free at once, as on POSIX systems, and
  // the handles still open go on with their file.
  env_->RemoveFile(db_);
  EXPECT_FALSE(env_->FileExists(db_));
  auto made = env_->OpenFile(db_, OpenMode::kCreateNew);
  made->Write(0, reinterpret_cast<const uint8_t*>("new"), 3);
  a->Write(0, reinterpret_cast<const uint8_t*>("old"), 3);
  EXPECT_EQ(b->Size(), 3u);
  a.reset();
  b.reset();
  made.reset();
  EXPECT_EQ(testutil::ReadBytes(db_), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2)
      << "the removed file went with its last handle";
}

TEST_F(WindowsEnvTest, RealPathIsOneNameForTheFile) {
  const std::string real = env_->RealPath(db_);
  EXPECT_EQ(real.find("\\\\?\\"), std::string::npos) << real;
  std::string other_spelling = dir_.path().string() + "\\.\\DB.MDB";
  EXPECT_EQ(env_->RealPath(other_spelling), real);
  EXPECT_EQ(ErrorOf([&] { env_->RealPath(File("missing")); }).kind, ErrorKind::kFileNotFound);
}

TEST_F(WindowsEnvTest, OnlyRegularFilesOpen) {
  fs::create_directory(dir_.path() / "folder");
  for (const std::string& path : {File("folder"), std::string("NUL"), std::string("\\\\.\\NUL")}) {
    SCOPED_TRACE(path);
    Thrown refused = ErrorOf([&] { env_->OpenFile(path, OpenMode::kReadOnly); });
    EXPECT_EQ(refused.kind, ErrorKind::kIOError);
    EXPECT_EQ(refused.cause, Cause::kNotRegularFile);
  }
  Thrown created = ErrorOf([&] { env_->OpenFile(File("no-such-folder\\f"), OpenMode::kCreate); });
  EXPECT_EQ(created.kind, ErrorKind::kIOError) << "creating in a missing folder";
  EXPECT_EQ(created.cause, Cause::kNotFound);
}

TEST_F(WindowsEnvTest, NamesAreUtf8) {
  const std::string name = File("Lavende\xCC\x81r-\xE6\x97\xA5\xE6\x9C\xAC.mdb");  // combining accent, CJK
  env_->OpenFile(name, OpenMode::kCreateNew)->Write(0, reinterpret_cast<const uint8_t*>("x"), 1);
  EXPECT_TRUE(env_->FileExists(name));
  EXPECT_TRUE(fs::exists(fs::path(Wide(name))));
  EXPECT_EQ(env_->RealPath(name), env_->RealPath(dir_.path().string()) + name.substr(name.rfind('\\')));
  env_->RemoveFile(name);
  EXPECT_FALSE(fs::exists(fs::path(Wide(name))));
}

// Past MAX_PATH characters, a path still reaches the file: every call of
// the Env, and a database with its journal there.
TEST_F(WindowsEnvTest, LongPathsWork) {
  std::wstring folder = L"\\\\?\\" + fs::absolute(dir_.path()).wstring();
  std::string utf8 = dir_.path().string();
  while (utf8.size() < MAX_PATH + 20) {
    folder += L"\\" + std::wstring(40, L'f');
    utf8 += "\\" + std::string(40, 'f');
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const std::string db = utf8 + "\\terms.mdb", moved = utf8 + "\\moved.mdb";
  Database::Create(db, {}, {{"terms", {{"Key", ColumnType::kText, 60}}, {}}});
  {
    auto writer = Database::Open(db, testutil::Writable());
    Row row(1);
    row[0].null = false;
    row[0].bytes = "Lavender";
    writer->OpenTable("terms")->Append(row);
  }
  EXPECT_FALSE(env_->FileExists(db + "-journal"));
  env_->RenameNoReplace(db, moved);
  EXPECT_TRUE(env_->FileExists(moved));
  EXPECT_EQ(env_->RealPath(moved), env_->RealPath(dir_.path().string()) + moved.substr(dir_.path().string().size()));
  EXPECT_EQ(Database::Open(moved)->OpenTable("terms")->row_count(), 1u);
  env_->RemoveFile(moved);
  EXPECT_FALSE(env_->FileExists(moved));
  // The folders too, which the test's own clean-up could not reach.
  for (; folder.size() > 4 + dir_.path().wstring().size(); folder.resize(folder.rfind(L'\\')))
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << GetLastError();
}

// A handle that shares nothing, as virus scanners open a file just written,
// held by another thread for a moment.
class Unshared {
 public:
  explicit Unshared(const std::string& path)
      : h_(CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Unshared() { Close(); }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

// Opening, renaming and removing a file another program holds without
// sharing it wait a moment for it to let go; a handle kept is busy.
TEST_F(WindowsEnvTest, SharingViolationsAreRetriedForAMoment) {
  const std::string path = File("scanned"), to = File("renamed");
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"open", [&] { env_->OpenFile(path, OpenMode::kReadWrite); }},
      {"rename", [&] { env_->RenameNoReplace(path, to), env_->RenameNoReplace(to, path); }},
      {"remove", [&] { env_->RemoveFile(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env_->OpenFile(path, OpenMode::kCreate);
    {
      Unshared scanner(path);
      ASSERT_TRUE(scanner.held());
      std::thread lets_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        scanner.Close();
      });
      const Thrown failed = ErrorOf(c.call);
      lets_go.join();
      EXPECT_FALSE(failed.thrown) << "failed while the handle was held for a moment";
    }
    if (!env_->FileExists(path)) env_->OpenFile(path, OpenMode::kCreate);
    Unshared kept(path);
    ASSERT_TRUE(kept.held());
    const Thrown busy = ErrorOf(c.call);
    EXPECT_EQ(busy.kind, ErrorKind::kIOError);
    EXPECT_EQ(busy.cause, Cause::kBusy);
  }
}

}  // namespace
}  // namespace jet
