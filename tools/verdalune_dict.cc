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

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "jet/check.h"
#include "jet/create.h"
#include "jet/database.h"
#include "jet/text.h"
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

std::unique_ptr<jet::Database> OpenDatabase(const Invocation& inv, bool writable = false) {
  auto db = jet::Database::Open(inv.args[0], {.password = inv.password, .writable = writable});
  if (!db->warning().empty()) std::cerr << kProgram << ": warning: " << db->warning() << std::endl;
  return db;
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

int Check(const Invocation& inv) {
  std::vector<std::string> problems = jet::CheckDatabase(inv.args[0], {.password = inv.password});
  for (const std::string& p : problems) std::cout << p << '\n';
  if (problems.empty()) std::cout << "no problems found\n";
  Flush();
  return problems.empty() ? 0 : 1;
}

// CSV from the named file, or standard input when none is named or it is "-".
std::vector<std::vector<std::string>> ReadCsv(const Invocation& inv, size_t file_arg) {
  std::string data;
  if (inv.args.size() > file_arg && inv.args[file_arg] != "-") {
    std::ifstream in(inv.args[file_arg], std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + inv.args[file_arg]);
    data.assign(std::istreambuf_iterator<char>(in), {});
  } else {
    data.assign(std::istreambuf_iterator<char>(std::cin), {});
  }
  auto records = csv::Parse(data);
  // A trailing newline leaves one empty record behind.
  while (!records.empty() && records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
  return records;
}

// A value for `column` from its CSV text; an empty field is Null.
jet::Value ParseValue(const jet::Column& column, const std::string& text) {
  jet::Value v;
  if (text.empty()) return v;
  v.null = false;
  auto whole = [&](int64_t* out) {
    auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
      throw std::runtime_error("column " + column.name + ": not a whole number: " + text);
  };
  switch (column.type) {
    case jet::ColumnType::kText:
    case jet::ColumnType::kMemo: v.bytes = text; break;
    case jet::ColumnType::kBoolean:
      v.integer = (text == "1" || jet::AsciiLower(text) == "true" || jet::AsciiLower(text) == "yes") ? 1 : 0;
      break;
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInteger:
    case jet::ColumnType::kLong: whole(&v.integer); break;
    case jet::ColumnType::kSingle:
    case jet::ColumnType::kDouble: {
      auto r = std::from_chars(text.data(), text.data() + text.size(), v.real);
      if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw std::runtime_error("column " + column.name + ": not a number: " + text);
      break;
    }
    default: throw std::runtime_error("column " + column.name + ": " + jet::ColumnTypeName(column.type) +
                                      " values cannot be given as CSV");
  }
  return v;
}

// Appends CSV records (the first one naming the columns) to `table` in one
// transaction.
size_t AppendRecords(jet::Database& db, jet::Table& table, const std::vector<std::vector<std::string>>& records) {
  if (records.empty()) throw std::runtime_error("the CSV has no header row");
  std::vector<int> positions;
  for (const std::string& name : records[0]) {
    int pos = table.FindColumn(name);
    if (pos < 0) throw std::runtime_error("table " + table.name() + " has no column " + name);
    positions.push_back(pos);
  }
  db.Begin();
  try {
    for (size_t r = 1; r < records.size(); ++r) {
      if (records[r].size() > positions.size())
        throw std::runtime_error("record " + std::to_string(r) + " has more fields than the header");
      jet::Row row(table.columns().size());
      for (size_t i = 0; i < records[r].size(); ++i)
        row[size_t(positions[i])] = ParseValue(table.columns()[size_t(positions[i])], records[r][i]);
      table.Append(row);
    }
    db.Commit();
  } catch (...) {
    if (db.in_transaction()) db.Rollback();
    throw;
  }
  return records.size() - 1;
}

int Create(const Invocation& inv) {
  auto records = ReadCsv(inv, 1);
  // The header is optional: Key,Link[,Names].
  if (records.empty() || jet::AsciiLower(records[0].empty() ? "" : records[0][0]) != "key")
    records.insert(records.begin(), {"Key", "Link", "Names"});
  jet::TableSpec layout{"aromatherapy",
                      {{"Key", jet::ColumnType::kText, 255},
                       {"Link", jet::ColumnType::kText, 255},
                       {"Names", jet::ColumnType::kText, 50}},
                      {}};
  // The terms go into the new file before it gets its name: FILE appears
  // complete or not at all.
  size_t written = 0;
  jet::CreateAndFill(inv.args[0], {.version = jet::Version::kJet4, .password = inv.password}, {layout},
                     [&](jet::Database& db) { written = AppendRecords(db, *db.OpenTable("aromatherapy"), records); });
  std::cout << written << " terms written\n";
  Flush();
  return 0;
}

int Append(const Invocation& inv) {
  auto records = ReadCsv(inv, 2);
  auto db = OpenDatabase(inv, true);
  auto table = db->OpenTable(inv.args[1]);
  std::cout << AppendRecords(*db, *table, records) << " rows appended\n";
  Flush();
  return 0;
}

// The new password comes from standard input (its first line), or from a
// prompt with echo off when that is a terminal: never from the command line,
// where other users can see it.
std::string ReadNewPassword() {
  std::string line;
  if (isatty(STDIN_FILENO)) {
    std::cerr << "New password (empty to remove): " << std::flush;
    termios old_mode{};
    bool restore = tcgetattr(STDIN_FILENO, &old_mode) == 0;
    if (restore) {
      termios quiet = old_mode;
      quiet.c_lflag &= ~tcflag_t(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, line);
    if (restore) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old_mode);
    std::cerr << '\n';
  } else {
    std::getline(std::cin, line);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int SetPassword(const Invocation& inv) {
  auto db = OpenDatabase(inv, true);
  std::string password = ReadNewPassword();
  db->SetPassword(password);
  std::cout << (password.empty() ? "password removed\n" : "password set\n");
  Flush();
  return 0;
}

struct Command {
  const char* name;
  const char* synopsis;  // arguments, for the help text
  const char* summary;
  size_t min_args, max_args;
  int (*run)(const Invocation&);
};

constexpr Command kCommands[] = {
    {"info", "FILE", "format, page size, code page, password and tables of FILE", 1, 1, Info},
    {"tables", "FILE", "the user tables of FILE, one per line", 1, 1, Tables},
    {"export", "FILE TABLE", "TABLE as CSV (RFC 4180) with a header row", 2, 2, Export},
    {"check", "FILE", "verify pages, page maps, row counts and indexes; exit 1 on any problem", 1, 1, Check},
    {"create", "FILE [CSV]", "a new dictionary from CSV Key,Link[,Names] (a file, or standard input)", 1, 2, Create},
    {"append", "FILE TABLE [CSV]", "rows from CSV whose header names the columns", 2, 3, Append},
    {"set-password", "FILE", "set, change or remove the password; the new one is read from standard input", 1, 1,
     SetPassword},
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
    if (inv.args.size() < c.min_args || inv.args.size() > c.max_args)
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
