// Start-up time and peak memory of VerdaluneApp on the bundled dictionary,
// each against a floor: a bare Qt program that only shows an empty
// QWebEngineView (bench/bare_webengine). Both run in the same session,
// alternately, best of N each after one warm-up run.
//
// Time: from just before fork() here to the child's "ready" line, which the
// program prints once its main window is exposed with the keyword list filled
// (VERDALUNE_REPORT_READY, app/main.cc), so library loading is included.
// Memory: the peak resident size (ru_maxrss from wait4) of the program's own
// process, and the sum of the peaks of every process it started (the web
// engine's helpers), which this command reaps as their subreaper.
//
//   startup_bench [--runs N] [--terms N] [--app PATH] [--floor PATH] [--timeout SECONDS] [--verbose]
//
// --terms N starts a copy of the program beside a dictionary of N
// dictionary-like terms written for the run, instead of the bundled one.
//
// --timeout (default 60) bounds one run; --verbose lets the children's
// standard error through.
//
// The paths default to app/VerdaluneApp and bench/bare_webengine of the build
// directory this command lives in. Without a display the children run on Qt's
// offscreen platform; as root the web engine runs without its sandbox.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "modDB.h"

namespace {

namespace fs = std::filesystem;

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Sample {
  double ready_ms = 0;     // fork to the "ready" line, measured here
  double reported_ms = 0;  // the child's own figure since its process start
                           // (the kernel keeps that start in 10 ms ticks)
  long main_kb = 0;        // peak RSS of the program's process
  long tree_kb = 0;        // sum of the peaks of it and every helper process
  int processes = 0;       // how many processes that sum covers
};

struct Options {
  int runs = 5;
  double timeout_s = 60;
  bool verbose = false;
  size_t terms = 0;  // 0: the bundled dictionary
  std::string app, floor;
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "startup_bench: %s\n", message.c_str());
  std::exit(1);
}

// Reaps every remaining descendant (orphans come to us as subreaper), adding
// their peaks to `sample`; kills what is left after the deadline.
void ReapHelpers(pid_t group, double deadline, Sample& sample) {
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t pid = wait4(-1, &status, WNOHANG, &usage);
    if (pid > 0) {
      sample.tree_kb += usage.ru_maxrss;
      ++sample.processes;
      continue;
    }
    if (pid < 0 && errno == ECHILD) return;
    if (Now() > deadline) {
      kill(-group, SIGKILL);
      deadline = Now() + 5;
    }
    usleep(2000);
  }
}

std::optional<Sample> RunOnce(const std::string& program, const Options& options) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe failed");
  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    if (!options.verbose) {
      const int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);

  Sample sample;
  bool ready = false;
  std::string text;
  const double deadline = start + options.timeout_s;
  while (!ready) {
    const double left = deadline - Now();
    if (left <= 0) break;
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, int(left * 1000) + 1) <= 0) continue;
    char buffer[512];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended without reporting
    text.append(buffer, size_t(n));
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      if (text.compare(at, 6, "ready ") == 0) {
        sample.ready_ms = (Now() - start) * 1000.0;
        sample.reported_ms = std::atof(text.c_str() + at + 6);
        ready = true;
        break;
      }
    }
  }
  close(out[0]);
  if (!ready) kill(-pid, SIGKILL);

  // The program ends by itself once it has reported; a hung one is killed.
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (Now() > deadline + 10) kill(-pid, SIGKILL);
    usleep(2000);
  }
  sample.main_kb = usage.ru_maxrss;
  sample.tree_kb = usage.ru_maxrss;
  sample.processes = 1;
  ReapHelpers(pid, Now() + 10, sample);
  if (!ready) {
    std::fprintf(stderr, "startup_bench: %s did not report ready (status %d)\n", program.c_str(), status);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::fprintf(stderr, "startup_bench: %s reported ready, then ended with status %d\n", program.c_str(), status);
  return sample;
}

Sample Best(const std::vector<Sample>& samples) {
  Sample best = samples.front();
  for (const Sample& s : samples) {
    best.ready_ms = std::min(best.ready_ms, s.ready_ms);
    best.reported_ms = std::min(best.reported_ms, s.reported_ms);
    best.main_kb = std::min(best.main_kb, s.main_kb);
    if (s.tree_kb < best.tree_kb) {
      best.tree_kb = s.tree_kb;
      best.processes = s.processes;
    }
  }
  return best;
}

void SetUpChildEnvironment(const fs::path& runtime_dir) {
  setenv("VERDALUNE_REPORT_READY", "1", 1);
  setenv("VERDALUNE_EXIT_WHEN_READY", "1", 1);
  // The program's single-instance lock lives in the runtime directory: a
  // fresh one keeps a copy the user is running from getting in the way.
  setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (geteuid() == 0) {
    // The web engine refuses to start its sandbox as root.
    std::string flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") ? std::getenv("QTWEBENGINE_CHROMIUM_FLAGS") : "";
    if (flags.find("--no-sandbox") == std::string::npos) {
      if (!flags.empty()) flags += ' ';
      flags += "--no-sandbox";
      setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
    }
  }
}

double Mb(long kb) { return double(kb) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--runs") options.runs = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--app") options.app = value();
    else if (arg == "--terms") options.terms = std::strtoul(value().c_str(), nullptr, 10);
    else if (arg == "--floor") options.floor = value();
    else if (arg == "--timeout") options.timeout_s = std::atof(value().c_str());
    else if (arg == "--verbose") options.verbose = true;
    else Fail("unknown argument " + arg + " (see the head of bench/startup_bench.cc)");
  }
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  if (options.app.empty()) options.app = (build / "app" / "VerdaluneApp").string();
  if (options.floor.empty()) options.floor = (build / "bench" / "bare_webengine").string();
  for (const std::string& program : {options.app, options.floor}) {
    if (access(program.c_str(), X_OK) != 0) Fail("cannot run " + program + " (build with -DVERDALUNE_GUI=ON)");
  }
  // The program reads the dictionary beside its own executable: a large one
  // gets a copy of the program of its own.
  std::optional<bench::ScratchDir> large_dictionary;
  if (options.terms > 0) {
    large_dictionary.emplace();
    const fs::path copy = large_dictionary->File("VerdaluneApp");
    fs::copy_file(options.app, copy);
    bench::WriteTermsFile(large_dictionary->File("aroma.dll"), options.terms, modDB::DatabasePassword());
    options.app = copy.string();
  }
  if (access((fs::path(options.app).parent_path() / "aroma.dll").c_str(), R_OK) != 0)
    Fail("no aroma.dll beside " + options.app);

  char runtime_template[] = "/tmp/verdalune-startup-XXXXXX";
  if (!mkdtemp(runtime_template)) Fail("cannot make a runtime directory");
  const fs::path runtime_dir = runtime_template;
  SetUpChildEnvironment(runtime_dir);
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) Fail("cannot become a subreaper");

  std::vector<Sample> floor_samples, app_samples;
  // The web engine now and then fails to bring up its graphics and never
  // shows anything; such a run is repeated, up to twice in a row.
  const auto run = [&](const std::string& program, std::vector<Sample>* into) {
    for (int attempt = 0;; ++attempt) {
      if (std::optional<Sample> sample = RunOnce(program, options)) {
        if (into) into->push_back(*sample);
        return;
      }
      if (attempt == 2) {
        fs::remove_all(runtime_dir);
        Fail("giving up");
      }
    }
  };
  run(options.floor, nullptr);  // warm-up: page cache, font cache
  run(options.app, nullptr);
  for (int i = 0; i < options.runs; ++i) {
    run(options.floor, &floor_samples);
    run(options.app, &app_samples);
  }
  fs::remove_all(runtime_dir);

  const Sample floor = Best(floor_samples), app = Best(app_samples);
  const char* platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default";
  std::printf("startup_bench: best of %d runs each (after 1 warm-up), Qt platform %s, %s\n", options.runs, platform,
              options.terms > 0 ? (std::to_string(options.terms) + " terms").c_str() : "the bundled dictionary");
  std::printf("%-26s %14s %16s %15s %24s\n", "", "start->ready", "(self-reported)", "peak RSS, main",
              "peak RSS, all processes");
  for (const auto& [name, s] : {std::pair{"floor: bare WebEngine view", floor}, std::pair{"VerdaluneApp", app}}) {
    std::printf("%-26s %11.1f ms %13.1f ms %12.1f MB %15.1f MB (%d)\n", name, s.ready_ms, s.reported_ms,
                Mb(s.main_kb), Mb(s.tree_kb), s.processes);
  }
  const double time_ratio = app.ready_ms / floor.ready_ms;
  const double memory_ratio = double(app.main_kb) / double(floor.main_kb);
  const double tree_ratio = double(app.tree_kb) / double(floor.tree_kb);
  // Goals for the time: 1.25x the floor on the bundled dictionary, 1.4x with
  // 100,000 terms, 2x with 1,000,000 (the list's fill and layout grow with
  // it; the floor does not). Peak memory at most 1.3x on the bundled one.
  const double goal = options.terms == 0 ? 1.25 : options.terms <= 100000 ? 1.4 : 2.0;
  std::printf("ratio to the floor: time %.2fx, goal <= %.2fx %s\n", time_ratio, goal,
              time_ratio <= goal ? "met" : "MISSED");
  std::printf("ratio to the floor: peak RSS %.2fx (all processes %.2fx)%s\n", memory_ratio, tree_ratio,
              options.terms == 0 ? (memory_ratio <= 1.3 ? ", goal <= 1.3x met" : ", goal <= 1.3x MISSED") : "");
  return 0;
}
