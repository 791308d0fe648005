// The file-system seam: the POSIX Env and the in-memory one honour the same
// contract; MemEnv loses exactly what a power cut would; FaultEnv numbers the
// mutating steps and fails the one it is told to.

#if defined(_WIN32)
#include <process.h>
// EnvContractTest::SetUp puts the process number into its folder name on every platform, and the
// Windows header offers the call under this other name.
#define getpid _getpid
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jet/env.h"
#include "jet/error.h"
#include "jet/testing/fault_env.h"
#include "jet/testing/mem_env.h"

namespace jet {
namespace {

namespace fs = std::filesystem;

// The length comes from the string and not from a terminator, so zero bytes inside `s` are written
// too. A literal handed in as `s` still ends at its first zero byte.
void Put(File& f, uint64_t offset, const std::string& s) {
  f.Write(offset, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The buffer starts at the full `n` bytes and is cut to the count Read returns, so a read that
// reaches the end yields a shorter string and not padding: 100 bytes asked at offset 12 of a
// 15-byte file give 3.
std::string Get(File& f, uint64_t offset, size_t n) {
  std::string s(n, '\0');
  s.resize(f.Read(offset, reinterpret_cast<uint8_t*>(s.data()), n));
  return s;
}

// Opens the path afresh, so the tests see what the name leads to now and not what a handle they
// already hold would show.
std::string Contents(Env& env, const std::string& path) {
  auto f = env.OpenFile(path, OpenMode::kReadOnly);
  return Get(*f, 0, size_t(f->Size()));
}

// Runs `body` and returns the kind of the jet::Error it throws.
template <typename Body>
ErrorKind KindThrown(Body body) {
  try {
    body();
  } catch (const Error& e) {
    return e.kind();
  }
  // ADD_FAILURE records the failure without leaving, so a value must still be returned. No test
  // below expects kCorruption, so the caller's comparison fails as well. An exception that is not
  // a jet::Error passes through to the test.
  ADD_FAILURE() << "no jet::Error thrown";
  return ErrorKind::kCorruption;
}

// ---------------------------------------------------------------------------
// The contract both real implementations share.

class EnvContractTest : public testing::TestWithParam<bool /* posix */> {
 protected:
  // A true parameter selects the platform's Env with a real folder, false the MemEnv, where "dir"
  // is only a prefix of the paths and nothing has to be created. The process number and the serial
  // keep test programs running side by side, and the tests of one run, out of each other's
  // folders. A folder left by an earlier process with the same number is cleared first.
  void SetUp() override {
    if (GetParam()) {
      static int serial = 0;
      dir_ = testing::TempDir() + "env_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      env_ = Env::Default();
    } else {
      dir_ = "dir";
      env_ = &mem_;
    }
  }
  // Only the real folder outlives the test. The MemEnv goes with the fixture, which googletest
  // builds anew for each test, so its paths may repeat.
  void TearDown() override {
    if (GetParam()) fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  MemEnv mem_;
  // Not owned: points at the process-wide default Env or at `mem_` of this same fixture.
  Env* env_ = nullptr;
  std::string dir_;
};

TEST_P(EnvContractTest, ReadsWritesGrowsAndTruncates) {
  const std::string path = Path("f");
  auto f = env_->OpenFile(path, OpenMode::kCreate);
  EXPECT_EQ(f->Size(), 0u);
  Put(*f, 0, "hello");
  Put(*f, 10, "world");  // leaves a hole
  EXPECT_EQ(f->Size(), 15u);
  // The explicit length 15 is needed because the literal holds zero bytes and would otherwise end
  // after "hello". The write at 10 leaves bytes 5 to 9 as a hole, which must read as zeros.
  EXPECT_EQ(Get(*f, 0, 15), std::string("hello\0\0\0\0\0world", 15));
  EXPECT_EQ(Get(*f, 12, 100), "rld") << "a read past the end returns what there is";
  EXPECT_EQ(Get(*f, 100, 4), "");
  // Overwrites one byte in place: "hello" becomes "hEllo", and the cut to 4 bytes leaves the
  // "hEll" looked for below.
  Put(*f, 1, "E");
  f->Truncate(4);
  f->Sync();
  EXPECT_EQ(f->Size(), 4u);
  f.reset();

  EXPECT_TRUE(env_->FileExists(path));
  EXPECT_EQ(Contents(*env_, path), "hEll");
  auto ro = env_->OpenFile(path, OpenMode::kReadOnly);
  EXPECT_EQ(KindThrown([&] { Put(*ro, 0, "x"); }), ErrorKind::kIOError);
  EXPECT_EQ(Contents(*env_, path), "hEll");

  // The returned handle is dropped at the end of the statement, so the file is already closed when
  // it is read and then removed.
  env_->OpenFile(path, OpenMode::kCreate);
  EXPECT_EQ(Contents(*env_, path), "") << "kCreate empties an existing file";
  env_->RemoveFile(path);
  env_->SyncParentDir(path);
  EXPECT_FALSE(env_->FileExists(path));
}

// A file made without a name appears only when named, and never in place
// of another; a new file is made, never one found, with the permissions
// asked for.
TEST_P(EnvContractTest, NewFilesNeverTakeAnExistingOnesPlace) {
  const std::string path = Path("f"), taken = Path("taken");
  auto taken_file = env_->OpenFile(taken, OpenMode::kCreate);
  Put(*taken_file, 0, "theirs");
  taken_file.reset();

  // A null result means the file system cannot do this, which is no failure of the Env.
  auto unnamed = env_->CreateUnnamedFile(path);
  if (!unnamed) GTEST_SKIP() << "the file system makes no files without a name";
  Put(*unnamed, 0, "ours");
  EXPECT_FALSE(env_->FileExists(path));
  try {
    // The refused name must cost nothing: the other file keeps its contents, and the same handle
    // can still be linked under a free name further down.
    unnamed->LinkAs(taken);
    ADD_FAILURE() << "named over another file";
  } catch (const Error& e) {
    EXPECT_EQ(e.cause(), Cause::kExists) << e.what();
  }
  EXPECT_EQ(Contents(*env_, taken), "theirs");
  unnamed->LinkAs(path);
  EXPECT_EQ(Contents(*env_, path), "ours");

  try {
    env_->OpenFile(taken, OpenMode::kCreateNew);
    ADD_FAILURE() << "kCreateNew opened a file that was there";
  } catch (const Error& e) {
    EXPECT_EQ(e.cause(), Cause::kExists) << e.what();
  }
  EXPECT_EQ(Contents(*env_, taken), "theirs");
  // 0600 has bits for the owner alone, which the usual umask leaves as they are, so the
  // permissions read back can be compared exactly.
  auto made = env_->OpenFile(Path("new"), OpenMode::kCreateNew, {.permissions = 0600});
  EXPECT_EQ(made->Info().permissions, 0600u);
  EXPECT_TRUE(made->Info().owned);
  EXPECT_EQ(made->Info().links, 1u);
}

#if !defined(_WIN32)
// Whose a file is, and that user's name for messages: the login name, or
// the number where there is none.
TEST(PosixEnvOwners, TellsWhoseAFileIs) {
  Env* env = Env::Default();
  EXPECT_EQ(env->OpenFile("/etc/passwd", OpenMode::kReadOnly)->Info().owner, 0u);
  EXPECT_EQ(env->UserName(0), "root");
  // The number is above 2147483647, the largest signed 32-bit value, so an owner printed as a
  // signed number would come out negative and fail here.
  EXPECT_EQ(env->UserName(3999999999u), "3999999999");
}
#endif

TEST_P(EnvContractTest, FailuresHaveTheirKinds) {
  struct Case {
    const char* what;
    std::function<void(Env&)> call;
    ErrorKind kind;
  };
  const std::string missing = Path("missing");
  // Each call gets the Env as an argument and names the same absent path. The check after the loop
  // makes sure that none of them, the lock included, created the file on its way to failing.
  const std::vector<Case> cases = {
      {"open read-only", [&](Env& e) { e.OpenFile(missing, OpenMode::kReadOnly); }, ErrorKind::kFileNotFound},
      {"open read-write", [&](Env& e) { e.OpenFile(missing, OpenMode::kReadWrite); }, ErrorKind::kFileNotFound},
      {"remove", [&](Env& e) { e.RemoveFile(missing); }, ErrorKind::kFileNotFound},
      {"lock", [&](Env& e) { e.LockExclusive(missing); }, ErrorKind::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindThrown([&] { c.call(*env_); }), c.kind);
  }
  EXPECT_FALSE(env_->FileExists(missing));
}

TEST_P(EnvContractTest, LockIsExclusiveUntilReleased) {
  const std::string path = Path("db");
  env_->OpenFile(path, OpenMode::kCreate);
  auto lock = env_->LockExclusive(path);
  // The second request comes from the same process, and must be refused all the same. Classic
  // POSIX record locks would not do: they never conflict within one process, and closing any
  // descriptor of the file drops them, which the block further down would bring about.
  try {
    env_->LockExclusive(path);
    FAIL() << "second lock granted";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kBusy);
    // The message is checked together with the path, so the user learns which file is in use.
    EXPECT_NE(std::string(e.what()).find(path + " is being written by another program"), std::string::npos)
        << e.what();
  }
  // Opening, writing and closing the file meanwhile, as the pager does, must
  // neither release the lock nor be hindered by it.
  {
    auto f = env_->OpenFile(path, OpenMode::kReadWrite);
    Put(*f, 0, "data");
  }
  EXPECT_EQ(KindThrown([&] { env_->LockExclusive(path); }), ErrorKind::kBusy);
  EXPECT_EQ(Contents(*env_, path), "data") << "the lock must not touch the file";
  lock.reset();
  EXPECT_NE(env_->LockExclusive(path), nullptr);
}

// The readers' and the pending lock: shared among readers, exclusive for a
// writer, each apart from the other and from the writer lock.
TEST_P(EnvContractTest, ReadersAndPendingLocksAreSharedOrExclusive) {
  const std::string path = Path("db");
  env_->OpenFile(path, OpenMode::kCreate);
  // Picks one of the two locks by flag, so the loop below can run the same checks on each while
  // `!readers` names the other one.
  auto lock = [&](bool readers, bool exclusive) {
    return readers ? env_->LockReaders(path, exclusive) : env_->LockPending(path, exclusive);
  };
  for (bool readers : {true, false}) {
    SCOPED_TRACE(readers ? "readers" : "pending");
    auto take = [&](bool exclusive) { return lock(readers, exclusive); };
    {
      auto a = take(false), b = take(false);  // readers share it
      EXPECT_EQ(KindThrown([&] { take(true); }), ErrorKind::kBusy);
      // `b` still holds its share, so an exclusive request stays refused. A lock that forgot its
      // other holders at the first release would be granted here.
      a.reset();
      EXPECT_EQ(KindThrown([&] { take(true); }), ErrorKind::kBusy) << "one share is still held";
    }
    {
      // Three exclusive locks on one path are held at once: the writer's, the other kind and the
      // kind under test. If two of them shared a lock underneath, one of these lines would throw
      // kBusy.
      auto writer = env_->LockExclusive(path);  // the locks are apart
      auto other = lock(!readers, true);
      auto ex = take(true);
      EXPECT_EQ(KindThrown([&] { take(false); }), ErrorKind::kBusy);
      EXPECT_EQ(KindThrown([&] { take(true); }), ErrorKind::kBusy);
    }
    EXPECT_NE(take(true), nullptr) << "released with its object";
  }
}

TEST_P(EnvContractTest, ChangeStampTellsAWrittenFileFromAnUntouchedOne) {
  const std::string path = Path("f");
  Put(*env_->OpenFile(path, OpenMode::kCreate), 0, "abcd");
#if defined(_WIN32)
  if (GetParam()) GTEST_SKIP() << "Windows file times cannot tell (every read goes to the file)";
#else
  if (GetParam()) {
    // File times tick coarsely: a file written just now cannot be told from
    // one written again in the same tick. Make it old.
    struct timespec old[2];
    clock_gettime(CLOCK_REALTIME, &old[0]);
    old[0].tv_sec -= 60;
    // The first entry is the access time and the second the modification time; both are set 60
    // seconds back.
    old[1] = old[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  }
#endif
  auto f = env_->OpenFile(path, OpenMode::kReadWrite);
  // The stamp must not be 0 here, since 0 is the answer that tells nothing: the loop below accepts
  // it as "may have changed".
  const uint64_t stamp = f->ChangeStamp();
  EXPECT_NE(stamp, 0u);
  Get(*f, 0, 4);
  f->Sync();
  // Asked through a second handle, so the stamp has to belong to the file and not to the handle
  // that gave it.
  EXPECT_EQ(env_->OpenFile(path, OpenMode::kReadOnly)->ChangeStamp(), stamp) << "reads and syncs change nothing";
  for (auto change : std::vector<std::function<void()>>{[&] { Put(*f, 1, "x"); }, [&] { f->Truncate(2); }}) {
    // Taken anew for each change, so the truncation is compared with the state after the write and
    // not with the first stamp.
    const uint64_t before = f->ChangeStamp();
    change();
    const uint64_t after = env_->OpenFile(path, OpenMode::kReadOnly)->ChangeStamp();
    // Right after a change 0 is as good as a new value, because either keeps a caller from taking
    // the file for unchanged. Only the same nonzero stamp is wrong.
    EXPECT_TRUE(after == 0 || after != before) << "a change went unnoticed";
  }
}

// The second argument turns the parameter into a readable suffix, so a failing test is listed with
// Posix or Mem and not with an index.
INSTANTIATE_TEST_SUITE_P(Env, EnvContractTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Posix" : "Mem"; });

#if !defined(_WIN32)
// ---------------------------------------------------------------------------
// POSIX only.

class PosixEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::TempDir() + "posix_env_test_" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Env* env_ = Env::Default();
  std::string dir_;
};

TEST_F(PosixEnvTest, CreatingInAMissingDirectoryIsAnIOError) {
  // Creating under a missing folder gives kIOError, unlike opening a missing file, which gives
  // kFileNotFound. The cause is kNotFound in both, as FailuresCarryTheSystemsCause checks.
  EXPECT_EQ(KindThrown([&] { env_->OpenFile(dir_ + "/no/such/f", OpenMode::kCreate); }), ErrorKind::kIOError);
  EXPECT_EQ(KindThrown([&] { env_->SyncParentDir(dir_ + "/no/such/f"); }), ErrorKind::kIOError);
}

// A pipe, a folder or a device where a file is wanted is refused at once,
// however it is opened: a pipe would keep the open waiting for a writer
// that never comes. In a child, so that a hang fails the test.
TEST_F(PosixEnvTest, OnlyRegularFilesOpenAndNoneWaits) {
  const std::string pipe = dir_ + "/pipe", folder = dir_ + "/folder";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(folder);
  for (const std::string& path : {pipe, folder, std::string("/dev/null")}) {
    for (OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite}) {
      SCOPED_TRACE(path + (mode == OpenMode::kReadOnly ? " read-only" : " read-write"));
      // Text still in the stdio buffers would be copied into the child by fork; emptying them
      // first leaves it nothing to print a second time.
      std::fflush(nullptr);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // If the open waits, SIGALRM ends the child after 10 seconds. It then dies by a signal,
        // WIFEXITED is false and the parent reports the hang.
        alarm(10);
        // Stays 1 if the open succeeds. The expected error makes it 0, and a jet::Error of another
        // kind or cause 2.
        int code = 1;
        try {
          env_->OpenFile(path, mode);
        } catch (const Error& e) {
          code = e.kind() == ErrorKind::kIOError && e.cause() == Cause::kNotRegularFile ? 0 : 2;
        }
        // Leaves at once, so the child neither returns into googletest and runs the remaining
        // tests nor runs the parent's exit handlers.
        _exit(code);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "the open hung";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened; 2: another error";
    }
  }
}

// Failures carry the cause the system reported, whatever the language of
// its message.
TEST_F(PosixEnvTest, FailuresCarryTheSystemsCause) {
  const std::string file = dir_ + "/f";
  env_->OpenFile(file, OpenMode::kCreate);
  auto cause = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const Error& e) {
      return e.cause();
    }
    // Reached when the call did not throw. No check below expects kNone, so a missing failure
    // shows up as a wrong cause.
    return Cause::kNone;
  };
  EXPECT_EQ(cause([&] { env_->OpenFile(dir_ + "/missing", OpenMode::kReadOnly); }), Cause::kNotFound);
  EXPECT_EQ(cause([&] { env_->OpenFile(file, OpenMode::kCreateNew); }), Cause::kExists);
  EXPECT_EQ(cause([&] { env_->OpenFile(dir_ + "/missing/f", OpenMode::kCreate); }), Cause::kNotFound);
  auto lock = env_->LockExclusive(file);
  EXPECT_EQ(cause([&] { env_->LockExclusive(file); }), Cause::kBusy);
}

// The lock must die with its holder, so a crashed writer never blocks the next.
TEST_F(PosixEnvTest, LockHeldByAnotherProcessIsBusyUntilItDies) {
  const std::string path = dir_ + "/db";
  env_->OpenFile(path, OpenMode::kCreate);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    char ok = 'n';
    try {
      auto lock = env_->LockExclusive(path);
      ok = 'y';
      (void)!write(ready[1], &ok, 1);
      // Holds the lock until the parent kills the process. SIGKILL runs no destructors, so it is
      // the system that has to release the lock, as after a crash.
      for (;;) pause();
    } catch (...) {
    }
    (void)!write(ready[1], &ok, 1);
    // Reached only when taking the lock threw. The 'n' has then been sent, so the parent stops
    // with a clear message and does not wait.
    _exit(1);
  }
  // However the test ends, the child does not outlive it.
  struct Reaper {
    pid_t pid;
    // Waiting after the kill matters: once waitpid returns the child is gone, so the lock can be
    // asked for without a race. Setting `pid` to 0 makes the destructor's second call do nothing.
    // The destructor covers the ASSERTs that leave the test early.
    void Kill() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      pid = 0;
    }
    ~Reaper() { Kill(); }
  } reaper{child};
  // With the parent's copy of the write end closed, a child that dies without writing makes the
  // read return 0; otherwise it would wait forever.
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y') << "the child could not take the lock";

  EXPECT_EQ(KindThrown([&] { env_->LockExclusive(path); }), ErrorKind::kBusy);
  reaper.Kill();
  EXPECT_NE(env_->LockExclusive(path), nullptr);
}
#endif  // !defined(_WIN32)

// ---------------------------------------------------------------------------
// MemEnv's model of a power cut.

class MemEnvCrashTest : public testing::Test {
 protected:
  // Contents and name are made durable apart: Sync covers the bytes, SyncParentDir the entry in
  // the folder. Closing the handle on return syncs neither.
  void Create(const std::string& path, const std::string& bytes, bool sync_data, bool sync_dir) {
    auto f = mem_.OpenFile(path, OpenMode::kCreate);
    Put(*f, 0, bytes);
    if (sync_data) f->Sync();
    if (sync_dir) mem_.SyncParentDir(path);
  }
  bool Exists(const std::string& path) { return mem_.FileExists(path); }

  MemEnv mem_;
};

TEST_F(MemEnvCrashTest, KeepsOnlyWhatWasSynced) {
  struct Case {
    const char* what;
    bool sync_data, sync_dir;
    bool exists_after;
    std::string contents_after;
  };
  // The name decides whether the file exists after the crash and the data what it holds. With the
  // name alone synced, the file is there but empty.
  const std::vector<Case> cases = {
      {"nothing synced", false, false, false, ""},
      {"data synced, name not", true, false, false, ""},
      {"name synced, data not", false, true, true, ""},
      {"both synced", true, true, true, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemEnv mem;
    {
      auto f = mem.OpenFile("d/f", OpenMode::kCreate);
      Put(*f, 0, "new");
      if (c.sync_data) f->Sync();
      if (c.sync_dir) mem.SyncParentDir("d/f");
    }
    mem.SimulateCrash();
    ASSERT_EQ(mem.FileExists("d/f"), c.exists_after);
    if (c.exists_after) {
      EXPECT_EQ(mem.ReadAll("d/f"), c.contents_after);
    }
  }
}

TEST_F(MemEnvCrashTest, UnsyncedChangesToADurableFileAreLost) {
  // WriteAll leaves the file durable, contents and name, so it is the state each crash falls back
  // to until something is synced.
  mem_.WriteAll("d/f", "old contents");
  {
    auto f = mem_.OpenFile("d/f", OpenMode::kReadWrite);
    Put(*f, 0, "NEW");
    Put(*f, 20, "grown");
  }
  mem_.SimulateCrash();
  EXPECT_EQ(mem_.ReadAll("d/f"), "old contents");

  mem_.OpenFile("d/f", OpenMode::kCreate);  // emptied, not synced
  mem_.SimulateCrash();
  EXPECT_EQ(mem_.ReadAll("d/f"), "old contents");

  {
    auto f = mem_.OpenFile("d/f", OpenMode::kReadWrite);
    f->Truncate(3);
    // The name is already durable, so syncing the file is enough and no SyncParentDir is needed.
    // "old contents" cut to 3 bytes is "old".
    f->Sync();
  }
  mem_.SimulateCrash();
  EXPECT_EQ(mem_.ReadAll("d/f"), "old");
}

TEST_F(MemEnvCrashTest, ARemoveIsUndoneUnlessTheDirectoryWasSynced) {
  mem_.WriteAll("d/f", "kept");
  mem_.RemoveFile("d/f");
  EXPECT_FALSE(Exists("d/f"));
  mem_.SimulateCrash();
  ASSERT_TRUE(Exists("d/f"));
  EXPECT_EQ(mem_.ReadAll("d/f"), "kept");

  mem_.RemoveFile("d/f");
  mem_.SyncParentDir("d/f");
  mem_.SimulateCrash();
  EXPECT_FALSE(Exists("d/f"));
}

TEST_F(MemEnvCrashTest, SyncParentDirCoversOnlyItsOwnDirectory) {
  Create("a/f", "x", true, false);
  Create("b/f", "y", true, false);
  Create("top", "z", true, false);
  // "a/other" does not exist; only its folder counts. "a/f" becomes durable by it, while the file
  // in "b" and the one without a folder are lost.
  mem_.SyncParentDir("a/other");
  mem_.SimulateCrash();
  EXPECT_TRUE(Exists("a/f"));
  EXPECT_FALSE(Exists("b/f"));
  EXPECT_FALSE(Exists("top"));
}

TEST_F(MemEnvCrashTest, KeptUnsyncedFilesKeepTheirWritesOthersDoNot) {
  mem_.WriteAll("d/a", "a0");
  mem_.WriteAll("d/b", "b0");
  for (const char* path : {"d/a", "d/b"}) {
    auto f = mem_.OpenFile(path, OpenMode::kReadWrite);
    Put(*f, 1, "1");
  }
  // The list names files whose unsynced writes reach the disk by chance before the cut. Offset 1
  // of "a0" was overwritten, so "a1" survives, and "b0" returns.
  mem_.SimulateCrash({"d/a"});
  EXPECT_EQ(mem_.ReadAll("d/a"), "a1");
  EXPECT_EQ(mem_.ReadAll("d/b"), "b0");
  mem_.SimulateCrash();
  EXPECT_EQ(mem_.ReadAll("d/a"), "a1") << "kept writes are on disk for good";
}

TEST_F(MemEnvCrashTest, ARemovedFileStaysReadableThroughItsOpenHandle) {
  mem_.WriteAll("d/f", "still here");
  auto f = mem_.OpenFile("d/f", OpenMode::kReadOnly);
  mem_.RemoveFile("d/f");
  EXPECT_EQ(Get(*f, 0, 100), "still here");
}

TEST_F(MemEnvCrashTest, ACrashEndsHandlesAndLocks) {
  mem_.WriteAll("d/f", "x");
  auto f = mem_.OpenFile("d/f", OpenMode::kReadWrite);
  auto old_lock = mem_.LockExclusive("d/f");
  mem_.SimulateCrash();
  EXPECT_EQ(KindThrown([&] { f->Size(); }), ErrorKind::kIOError);
  EXPECT_EQ(KindThrown([&] { Put(*f, 0, "y"); }), ErrorKind::kIOError);
  // Granted although `old_lock` still exists as an object, because the crash ended the lock it
  // stood for.
  auto new_lock = mem_.LockExclusive("d/f");
  old_lock.reset();  // a dead process's lock must not free the new holder's
  EXPECT_EQ(KindThrown([&] { mem_.LockExclusive("d/f"); }), ErrorKind::kBusy);
}

TEST(MemEnvTest, TimeMovesOnlyWhenSomeoneWaitsAndTheWaitLetsOthersAct) {
  MemEnv mem;
  int acted = 0;
  // The hook runs once for the outer wait of 1000 and itself waits 5 more, so the clock ends at
  // 1005 and `acted` at 1. If the inner wait ran the hook again, it would never end.
  mem.OnSleep([&] {
    ++acted;
    mem.SleepMicros(5);  // a wait inside the hook runs no hook
  });
  EXPECT_EQ(mem.NowMicros(), 0u);
  mem.SleepMicros(1000);
  EXPECT_EQ(mem.NowMicros(), 1005u);
  EXPECT_EQ(acted, 1);
}

// ---------------------------------------------------------------------------
// FaultEnv.

using Fault = FaultEnv::Fault;
using Op = FaultEnv::Op;

TEST(FaultEnvTest, NumbersEveryMutatingStepAndNothingElse) {
  MemEnv mem;
  mem.WriteAll("d/old", "old");
  // Wraps `mem` without owning it, so `mem` is declared first and destroyed last. What a test does
  // on `mem` directly, such as the WriteAll above, gets no number.
  FaultEnv env(&mem);
  {
    auto f = env.OpenFile("d/f", OpenMode::kCreate);
    Put(*f, 0, "abc");
    Get(*f, 0, 3);
    f->Size();
    f->Truncate(1);
    f->Sync();
  }
  env.OpenFile("d/old", OpenMode::kReadWrite);
  env.FileExists("d/f");
  env.LockExclusive("d/f");
  env.RemoveFile("d/old");
  env.SyncParentDir("d/old");

  std::vector<Op> ops;
  for (const auto& step : env.steps()) ops.push_back(step.op);
  // Six steps out of all the calls above: reading, asking the size, opening an existing file,
  // looking for one and locking change nothing and are not counted.
  EXPECT_EQ(ops, (std::vector<Op>{Op::kCreate, Op::kWrite, Op::kTruncate, Op::kSync, Op::kRemove, Op::kSyncDir}));
  // Steps are numbered from 1 but stored from 0, so this is step 2. "@0+3" means 3 bytes at offset
  // 0.
  EXPECT_EQ(env.steps()[1].ToString(), "write d/f @0+3");
  EXPECT_FALSE(env.fault_happened());
}

TEST(FaultEnvTest, FailsTheChosenReadAloneAndNumbersReadsApart) {
  MemEnv mem;
  mem.WriteAll("f", "abcdef");
  FaultEnv env(&mem);
  std::vector<FaultEnv::Step> seen;
  env.OnStep([&](const FaultEnv::Step& s) { seen.push_back(s); });
  auto f = env.OpenFile("f", OpenMode::kReadWrite);
  // Opening is not a read, so the first Get is read 1 and the second is the one to fail. The
  // failed read counts too, which is why the total below is 3.
  env.FailReadAt(2);
  EXPECT_EQ(Get(*f, 0, 2), "ab");
  try {
    Get(*f, 2, 2);
    FAIL() << "the read did not fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kIOError);
    EXPECT_NE(std::string(e.what()).find("read 2 of f"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(env.fault_happened());
  EXPECT_EQ(Get(*f, 2, 2), "cd");
  Put(*f, 0, "A");
  EXPECT_EQ(env.reads(), 3u);
  ASSERT_EQ(env.steps().size(), 1u) << "reads are not steps";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].ToString(), "write f @0+1");
  env.ResetSteps();  // numbers reads from 1 again
  // The fault is still set for read 2 and the count begins again, so the second of these two reads
  // fails. After ClearFault the same pair passes.
  EXPECT_EQ(KindThrown([&] { Get(*f, 0, 1), Get(*f, 0, 1); }), ErrorKind::kIOError);
  env.ClearFault();
  env.ResetSteps();
  Get(*f, 0, 1), Get(*f, 0, 1);
  EXPECT_EQ(env.reads(), 2u);
}

// Writes "0123456789" over a file holding "abcde" as step 1 failing with each
// fault, then checks what reached the file.
TEST(FaultEnvTest, WriteFaultsLeaveWhatTheyPromise) {
  struct Case {
    Fault fault;
    std::string contents;
    std::string message;
  };
  // Two faults leave "01234" for different reasons. The short write stops after 5 of its 10 bytes;
  // the full disk takes the part that fits in the file's old size, which is also 5.
  const std::vector<Case> cases = {
      {Fault::kError, "abcde", "Input/output error"},
      {Fault::kShortWrite, "01234", "short write"},
      {Fault::kDiskFull, "01234", "No space left on device"},
      {Fault::kFailedSync, "abcde", "Input/output error"},  // not a sync: fails as kError
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << int(c.fault));
    MemEnv mem;
    mem.WriteAll("f", "abcde");
    FaultEnv env(&mem);
    // Opening an existing file is no step, so the write is step 1.
    env.FailAt(1, c.fault);
    auto f = env.OpenFile("f", OpenMode::kReadWrite);
    try {
      Put(*f, 0, "0123456789");
      FAIL() << "the write did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kIOError);
      EXPECT_NE(std::string(e.what()).find("step 1 (write f @0+10): " + c.message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(env.fault_happened());
    EXPECT_EQ(mem.ReadAll("f"), c.contents);
    // The failed step is recorded like one that worked, so the numbers do not shift when a fault
    // is set.
    ASSERT_EQ(env.steps().size(), 1u);
  }
}

TEST(FaultEnvTest, AFullDiskStaysFullForGrowingWritesOnly) {
  MemEnv mem;
  mem.WriteAll("f", "abcd");
  FaultEnv env(&mem);
  env.FailAt(2, Fault::kDiskFull);
  auto f = env.OpenFile("f", OpenMode::kReadWrite);
  Put(*f, 0, "A");  // step 1: the disk still has room
  EXPECT_EQ(KindThrown([&] { Put(*f, 4, "e"); }), ErrorKind::kIOError);  // step 2: full
  Put(*f, 1, "BC");  // inside the file: needs no room
  // Starts inside the 4-byte file and ends beyond it: the "d" lands on offset 3, the "e" finds no
  // room and the call fails.
  EXPECT_EQ(KindThrown([&] { Put(*f, 3, "de"); }), ErrorKind::kIOError);
  // Creating a file still works on the full disk; only its first byte needs room, so "g" stays
  // empty.
  auto g = env.OpenFile("g", OpenMode::kCreate);
  EXPECT_EQ(KindThrown([&] { Put(*g, 0, "x"); }), ErrorKind::kIOError);
  f->Sync();
  EXPECT_EQ(mem.ReadAll("f"), "ABCd") << "a growing write lands the part inside the old size";
  EXPECT_EQ(mem.ReadAll("g"), "");
  env.ClearFault();
  Put(*f, 4, "e");
  EXPECT_EQ(mem.ReadAll("f"), "ABCde");
}

TEST(FaultEnvTest, FailedStepsDoNothingAndLaterStepsRun) {
  struct Case {
    const char* what;
    // Each one is a single mutating step, and opens its own handle where it needs one. It can
    // therefore run again after `check` has simulated a crash, which ends the handles opened
    // before.
    std::function<void(Env&)> step;  // the third step after the two setup steps
    std::function<void(MemEnv&)> check;
  };
  const std::vector<Case> cases = {
      {"sync", [](Env& e) { e.OpenFile("d/f", OpenMode::kReadWrite)->Sync(); },
       [](MemEnv& m) {
         // The "!" of step 2 was never synced, so after the failed sync the crash takes it away.
         // Without the crash the file would read "old!" and the fault would not show.
         m.SimulateCrash();
         EXPECT_EQ(m.ReadAll("d/f"), "old");
       }},
      {"truncate", [](Env& e) { e.OpenFile("d/f", OpenMode::kReadWrite)->Truncate(0); },
       [](MemEnv& m) { EXPECT_EQ(m.ReadAll("d/f"), "old!"); }},
      {"remove", [](Env& e) { e.RemoveFile("d/f"); }, [](MemEnv& m) { EXPECT_TRUE(m.FileExists("d/f")); }},
      {"sync directory", [](Env& e) { e.SyncParentDir("d/new"); },
       [](MemEnv& m) {
         // The name from step 1 was never made durable, so it must be gone; had the failed step
         // synced the folder after all, the file would still be there.
         m.SimulateCrash();
         EXPECT_FALSE(m.FileExists("d/new"));
       }},
      {"create", [](Env& e) { e.OpenFile("d/other", OpenMode::kCreate); },
       [](MemEnv& m) { EXPECT_FALSE(m.FileExists("d/other")); }},
  };
  // None of the cases is a write, so the short write has nothing to shorten and must fail the step
  // outright, as the other two do.
  for (Fault fault : {Fault::kError, Fault::kFailedSync, Fault::kShortWrite}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << ", fault " << int(fault));
      MemEnv mem;
      mem.WriteAll("d/f", "old");
      FaultEnv env(&mem);
      env.OpenFile("d/new", OpenMode::kCreate);             // step 1
      env.OpenFile("d/f", OpenMode::kReadWrite)->Write(3, reinterpret_cast<const uint8_t*>("!"), 1);  // step 2
      env.FailAt(3, fault);
      EXPECT_EQ(KindThrown([&] { c.step(env); }), ErrorKind::kIOError);
      c.check(mem);
      EXPECT_TRUE(env.fault_happened());
      c.step(env);  // step 4: the fault fired once and is spent
      // Two setup steps, the failed one and its repeat. The count would differ if a failed step
      // were not recorded.
      EXPECT_EQ(env.steps().size(), 4u);
    }
  }
}

}  // namespace
}  // namespace jet
