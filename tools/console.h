// What the tool needs of the system it runs on beside the engine: its
// arguments and file names as UTF-8, standard streams that pass bytes as
// they are, and a line typed at the terminal without echo. console_posix.cc
// and console_windows.cc are the two sides.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace console {

// Readies standard input and output for bytes (CSV goes through them as it
// is) and the terminal for UTF-8 messages, for as long as the program runs.
void PrepareStandardStreams();

// The program's arguments (argv[1] on), as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

// A UTF-8 file name as the standard library opens it.
std::filesystem::path PathOf(const std::string& name);

// When standard input is a terminal: `prompt` on standard error, then the
// line typed, without echo and without its line end, as UTF-8. Otherwise
// nothing (the caller reads standard input).
std::optional<std::string> ReadHiddenLine(const std::string& prompt);

// Where standard output's bytes go (csv::Writer writes to it).
constexpr int kStandardOutput = 1;

}  // namespace console
