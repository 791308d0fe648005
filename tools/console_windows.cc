// console.h on Windows: arguments and names are UTF-16 there and become
// UTF-8 here; standard streams are put in binary mode (the C library would
// otherwise turn LF into CRLF and stop reading at Ctrl-Z); the console shows
// UTF-8 and gives the typed line as UTF-16, with its echo off.

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "console.h"

namespace console {
namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// The console's output code page, put back as the program ends: the console
// is the user's, and outlives the program.
class ConsoleOutput {
 public:
  ConsoleOutput() : old_(::GetConsoleOutputCP()) {
    if (old_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  }
  ~ConsoleOutput() {
    if (old_ != 0) ::SetConsoleOutputCP(old_);
  }

 private:
  UINT old_;
};

}  // namespace

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  static ConsoleOutput console_output;
}

// From the command line as Windows keeps it (UTF-16): argv holds it in the
// ANSI code page, which has no room for most names.
std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return {argv + (argc > 0 ? 1 : 0), argv + argc};
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::optional<std::string> ReadHiddenLine(const std::string& prompt) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD old_mode = 0;
  if (!::GetConsoleMode(in, &old_mode)) return std::nullopt;  // not a console
  std::cerr << prompt << std::flush;
  ::SetConsoleMode(in, (old_mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
  // Read as UTF-16: a byte read of the console follows its input code page.
  std::wstring line;
  wchar_t buf[256];
  for (DWORD got = 0; ::ReadConsoleW(in, buf, DWORD(std::size(buf)), &got, nullptr) && got > 0;) {
    line.append(buf, got);
    if (line.back() == L'\n') break;
  }
  ::SetConsoleMode(in, old_mode);
  std::cerr << '\n';
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  return Utf8(line);
}

}  // namespace console
