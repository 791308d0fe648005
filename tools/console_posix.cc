// console.h on POSIX systems: arguments and names are bytes, UTF-8 where the
// user's are; the terminal's echo goes off through termios.

#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "console.h"

namespace console {

void PrepareStandardStreams() {}

std::vector<std::string> Arguments(int argc, char** argv) { return {argv + (argc > 0 ? 1 : 0), argv + argc}; }

std::filesystem::path PathOf(const std::string& name) { return name; }

std::optional<std::string> ReadHiddenLine(const std::string& prompt) {
  if (!isatty(STDIN_FILENO)) return std::nullopt;
  std::cerr << prompt << std::flush;
  termios old_mode{};
  const bool restore = tcgetattr(STDIN_FILENO, &old_mode) == 0;
  if (restore) {
    termios quiet = old_mode;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
  std::cerr << '\n';
  if (std::cin.bad()) return std::nullopt;
  return line;
}

}  // namespace console
