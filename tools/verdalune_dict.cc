// verdalune-dict: inspect and export dictionary databases (Access 97 and
// Access 2000/2003 files) from the command line.
//
//   verdalune-dict [--password TEXT] COMMAND ARGS...
//
// Exit status 0 on success; otherwise 1 with one line "verdalune-dict: ..." on
// standard error. A password given on the command line is never printed.
//
// Adding a command: write a function `int Name(const Invocation&)` and add a
// line to kCommands below.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "jet/database.h"
#include "modDB.h"

namespace {

constexpr const char* kProgram = "verdalune-dict";

// A mistake on the command line (as opposed to a failure while working).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Invocation {
  std::vector<std::string> args;  // the command's own arguments
  std::string password;
};

std::unique_ptr<jet::Database> OpenDatabase(const Invocation& inv) {
  return jet::Database::Open(inv.args[0], {.password = inv.password});
}

void Flush() {
  std::cout.flush();
  if (!std::cout) throw std::runtime_error("cannot write to standard output");
}

int Info(const Invocation& inv) {
  auto db = OpenDatabase(inv);
  const jet::DatabaseInfo& info = db->info();
  std::cout << "Format: "
            << (info.version == jet::Version::kJet3 ? "Jet 3 (Access 97)" : "Jet 4 (Access 2000/2003)")
            << "\nPage size: " << info.page_size << "\nPages: " << info.page_count
            << "\nCode page: " << info.code_page << "\nSort order: " << info.sort_order
            << "\nEncoded: " << (info.encoding_key != 0 ? "yes" : "no")
            << "\nPassword set: " << (info.has_password ? "yes" : "no") << '\n';
  std::vector<std::string> names = db->TableNames();
  std::cout << "Tables: " << names.size() << '\n';
  for (const std::string& name : names) {
    uint32_t rows = db->OpenTable(name)->row_count();
    std::cout << "  " << name << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
  }
  Flush();
  return 0;
}

int Tables(const Invocation& inv) {
  auto db = OpenDatabase(inv);
  for (const std::string& name : db->TableNames()) std::cout << name << '\n';
  Flush();
  return 0;
}

int Export(const Invocation& inv) {
  auto db = OpenDatabase(inv);
  std::shared_ptr<jet::Table> table = db->OpenTable(inv.args[1]);
  const std::vector<jet::Column>& columns = table->columns();
  std::vector<std::string> fields;
  for (const jet::Column& column : columns) fields.push_back(column.name);
  std::cout << csv::FormatRecord(fields);
  jet::Cursor cursor = table->Scan();
  jet::Row row;
  while (cursor.Next(&row)) {
    for (size_t i = 0; i < columns.size(); ++i) fields[i] = jet::ValueToText(columns[i], row[i]);
    std::cout << csv::FormatRecord(fields);
  }
  Flush();
  return 0;
}

struct Command {
  const char* name;
  const char* synopsis;  // arguments, for the help text
  const char* summary;
  size_t arg_count;
  int (*run)(const Invocation&);
};

// Commands still to come (check, create, append, set-password) go here.
constexpr Command kCommands[] = {
    {"info", "FILE", "format, page size, code page, password and tables of FILE", 1, Info},
    {"tables", "FILE", "the user tables of FILE, one per line", 1, Tables},
    {"export", "FILE TABLE", "TABLE as CSV (RFC 4180) with a header row", 2, Export},
};

void PrintHelp() {
  std::cout << "Usage: " << kProgram << " [--password TEXT] COMMAND ARGS...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    std::string head = std::string(c.name) + " " + c.synopsis;
    head.resize(std::max<size_t>(head.size(), 20), ' ');
    std::cout << "  " << head << "  " << c.summary << '\n';
  }
  std::cout << "\nOptions:\n"
               "  --password TEXT       database password (default: the dictionary's)\n"
               "  --help                show this help\n"
               "  --version             show the version\n";
}

int Main(int argc, char** argv) {
  Invocation inv;
  inv.password = modDB::DatabasePassword();
  std::vector<std::string> positional;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--version") {
      std::cout << kProgram << ' ' << VERDALUNE_VERSION << '\n';
      return 0;
    } else if (arg == "--password") {
      if (++i == argc) throw UsageError("--password needs a value");
      inv.password = argv[i];
    } else if (arg.starts_with("--password=")) {
      inv.password = arg.substr(arg.find('=') + 1);
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
  }
  if (positional.empty()) throw UsageError("no command given");
  for (const Command& c : kCommands) {
    if (positional[0] != c.name) continue;
    inv.args.assign(positional.begin() + 1, positional.end());
    if (inv.args.size() != c.arg_count)
      throw UsageError(std::string("usage: ") + kProgram + " " + c.name + " " + c.synopsis);
    return c.run(inv);
  }
  throw UsageError("unknown command '" + positional[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::string message;
  try {
    return Main(argc, argv);
  } catch (const UsageError& e) {
    message = std::string(e.what()) + " (try --help)";
  } catch (const std::exception& e) {  // jet::Error included
    message = e.what();
  }
  // One line, whatever the message holds.
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  std::cerr << kProgram << ": " << message << std::endl;
  return 1;
}
