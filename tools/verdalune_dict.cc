// verdalune-dict: inspect and export dictionary databases (Access 97 and
// Access 2000/2003 files) from the command line.
//
//   verdalune-dict [--password TEXT | --password-file FILE] COMMAND ARGS...
//
// Exit status 0 on success; otherwise 1 with one line "verdalune-dict: ..." on
// standard error. A password is never printed. Once a change is committed the
// command succeeds: what fails after that (printing its report, say) is a
// warning on standard error.
//
// Adding a command: write a function `int Name(const Invocation&)` and add a
// line to kCommands below.

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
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

// One line of text, whatever the message holds.
std::string OneLine(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  return message;
}

void Warn(const std::string& message) {
  std::cerr << kProgram << ": warning: " << OneLine(message) << std::endl;
}

int Export(const Invocation& inv) {
  auto db = OpenDatabase(inv);
  std::shared_ptr<jet::Table> table = db->OpenTable(inv.args[1]);
  const std::vector<jet::Column>& columns = table->columns();
  // Text is exported as its bytes: it goes into the output as it is, most of
  // it straight from the page it is stored on.
  std::vector<bool> as_is;
  for (const jet::Column& c : columns)
    as_is.push_back(c.type == jet::ColumnType::kText || c.type == jet::ColumnType::kMemo ||
                    c.type == jet::ColumnType::kNumeric);
  csv::Writer out(STDOUT_FILENO);
  for (const jet::Column& column : columns) out.Field(column.name);
  out.EndRecord();
  jet::Cursor cursor = table->Scan();
  jet::RowView row;
  while (cursor.Next(&row)) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const jet::ValueView& v = row[i];
      if (v.null) {
        out.Field({});
      } else if (as_is[i]) {
        out.Field(v.bytes);
      } else {
        out.Field(jet::ValueToText(columns[i], v));
      }
    }
    out.EndRecord();
  }
  out.Flush();
  return 0;
}

int Check(const Invocation& inv) {
  std::vector<std::string> notes;
  std::vector<std::string> problems = jet::CheckDatabase(inv.args[0], {.password = inv.password}, &notes);
  for (const std::string& p : problems) std::cout << p << '\n';
  for (const std::string& n : notes) std::cout << "note: " << n << '\n';
  if (problems.empty()) std::cout << "no problems found\n";
  Flush();
  return problems.empty() ? 0 : 1;
}

// The whole of a file, or of standard input for "-". `what` names it in
// messages.
std::string ReadInput(const std::string& path, const std::string& what) {
  std::string data;
  if (path == "-") {
    data.assign(std::istreambuf_iterator<char>(std::cin), {});
    if (std::cin.bad()) throw std::runtime_error("cannot read " + what + " from standard input");
    return data;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(what + " " + path + " is a folder, not a file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + what + " " + path);
  data.assign(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) throw std::runtime_error("cannot read " + what + " " + path);
  return data;
}

// The first line of the password file (standard input for "-"), without its
// line end.
std::string ReadPasswordFile(const std::string& path) {
  std::string line;
  if (path == "-") {
    std::getline(std::cin, line);
  } else {
    line = ReadInput(path, "the password file");
    line.resize(std::min(line.size(), line.find('\n')));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct CsvRecords {
  std::vector<std::vector<std::string>> fields;
  std::vector<std::vector<bool>> quoted;  // per field: written in quotes
  std::vector<size_t> lines;              // per record: the line it starts on
};

// CSV from the named file, or standard input when none is named or it is "-".
CsvRecords ReadCsv(const Invocation& inv, size_t file_arg) {
  std::string data = ReadInput(inv.args.size() > file_arg ? inv.args[file_arg] : "-", "CSV");
  std::string_view text = data;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte-order mark
  CsvRecords csv;
  csv.fields = csv::Parse(text, &csv.quoted, &csv.lines);
  // A trailing newline leaves one empty record behind.
  while (!csv.fields.empty() && csv.fields.back().size() == 1 && csv.fields.back()[0].empty() &&
         !csv.quoted.back()[0]) {
    csv.fields.pop_back();
    csv.quoted.pop_back();
    csv.lines.pop_back();
  }
  return csv;
}

// A value as messages quote it: in quotes, and only its start when it is long.
std::string Excerpt(std::string_view text) {
  constexpr size_t kShown = 24;
  if (text.size() <= kShown) return '"' + std::string(text) + '"';
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return '"' + std::string(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// A value for `column` from its CSV field. An unquoted empty field is Null, a
// quoted one ("") the empty text. Throws std::runtime_error saying what is
// wrong with the value (the caller adds where it is).
jet::Value ParseValue(const jet::Column& column, const std::string& text, bool quoted) {
  jet::Value v;
  if (text.empty() && !quoted) return v;
  v.null = false;
  const char* end = text.data() + text.size();
  switch (column.type) {
    case jet::ColumnType::kText:
    case jet::ColumnType::kMemo: v.bytes = text; return v;
    case jet::ColumnType::kBoolean: {
      const std::string word = jet::AsciiLower(text);
      v.integer = 1;
      if (word == "-1" || word == "1" || word == "true" || word == "yes" || word == "on") return v;
      v.integer = 0;
      if (word == "0" || word == "false" || word == "no" || word == "off") return v;
      throw std::runtime_error("not a yes/no value (true, yes, on, 1, -1 or false, no, off, 0): " + Excerpt(text));
    }
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInteger:
    case jet::ColumnType::kLong: {
      auto r = std::from_chars(text.data(), end, v.integer);
      if (text.empty() || r.ec != std::errc() || r.ptr != end)
        throw std::runtime_error("not a whole number: " + Excerpt(text));
      return v;
    }
    case jet::ColumnType::kSingle:
    case jet::ColumnType::kDouble: {
      auto r = std::from_chars(text.data(), end, v.real);
      if (text.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v.real))
        throw std::runtime_error("not a finite number: " + Excerpt(text));
      if (column.type == jet::ColumnType::kSingle && !std::isfinite(float(v.real)))
        throw std::runtime_error("too large for a single-precision number: " + Excerpt(text));
      return v;
    }
    default:
      throw std::runtime_error(std::string(jet::ColumnTypeName(column.type)) + " values cannot be given as CSV");
  }
}

// Commits the transaction. Returns what failed after the commit point, if
// anything: the change stands then, and the caller warns.
std::string CommitChange(jet::Database& db) {
  try {
    db.Commit();
  } catch (const jet::Error& e) {
    if (!e.committed()) throw;
    return e.what();
  }
  return "";
}

struct Appended {
  size_t rows = 0;
  std::string late_failure;  // see CommitChange
};

// Appends CSV records (the first one naming the columns) to `table` in one
// transaction. Every value is checked before the transaction commits; an error
// names the record's line and the column.
Appended AppendRecords(jet::Database& db, jet::Table& table, const CsvRecords& csv) {
  const auto& records = csv.fields;
  if (records.empty()) throw std::runtime_error("the CSV has no header row");
  std::vector<size_t> positions;
  for (const std::string& name : records[0]) {
    int pos = table.FindColumn(name);
    if (pos < 0) throw std::runtime_error("table " + table.name() + " has no column " + Excerpt(name));
    if (std::find(positions.begin(), positions.end(), size_t(pos)) != positions.end())
      throw std::runtime_error("the CSV header names column " + table.columns()[size_t(pos)].name + " twice");
    positions.push_back(size_t(pos));
  }
  db.Begin();
  try {
    for (size_t r = 1; r < records.size(); ++r) {
      const std::string where = "CSV line " + std::to_string(csv.lines[r]);
      if (records[r].size() > positions.size())
        throw std::runtime_error(where + ": the record has more fields than the header");
      jet::Row row(table.columns().size());
      for (size_t i = 0; i < records[r].size(); ++i) {
        const jet::Column& column = table.columns()[positions[i]];
        try {
          row[positions[i]] = ParseValue(column, records[r][i], csv.quoted[r][i]);
        } catch (const std::runtime_error& e) {
          throw std::runtime_error(where + ", column " + std::to_string(i + 1) + " (" + column.name + "): " +
                                   e.what());
        }
      }
      try {
        table.Append(row);
      } catch (const jet::Error& e) {
        if (e.kind() != jet::ErrorKind::kInvalidArgument) throw;
        throw std::runtime_error(where + ": " + e.what());
      }
    }
  } catch (...) {
    if (db.in_transaction()) db.Rollback();
    throw;
  }
  return {records.size() - 1, CommitChange(db)};
}

// Reports a committed change. It stands whatever happens now, so neither what
// failed after its commit point nor a failure to print the report makes the
// command fail: both are warnings.
int ReportCommitted(const std::string& report, const std::string& late_failure) {
  if (!late_failure.empty()) Warn("the change is committed, but what followed failed: " + late_failure);
  std::cout << report << '\n' << std::flush;
  if (!std::cout) Warn("the change is committed, but its report could not be written to standard output");
  return 0;
}

int Create(const Invocation& inv) {
  CsvRecords csv = ReadCsv(inv, 1);
  auto& records = csv.fields;
  // The header is optional: Key,Link[,Names].
  if (records.empty() || jet::AsciiLower(records[0].empty() ? "" : records[0][0]) != "key") {
    records.insert(records.begin(), {"Key", "Link", "Names"});
    csv.quoted.insert(csv.quoted.begin(), {false, false, false});
    csv.lines.insert(csv.lines.begin(), 0);
  }
  // Link is long text: addresses run past the 255 characters of a text
  // column. Dictionaries made before have Text(255) links and read the same.
  jet::TableSpec layout{"aromatherapy",
                      {{"Key", jet::ColumnType::kText, 255},
                       {"Link", jet::ColumnType::kMemo},
                       {"Names", jet::ColumnType::kText, 50}},
                      {}};
  // The terms go into the new file before it gets its name: FILE appears
  // complete or not at all.
  Appended done;
  jet::CreateAndFill(inv.args[0], {.version = jet::Version::kJet4, .password = inv.password}, {layout},
                     [&](jet::Database& db) { done = AppendRecords(db, *db.OpenTable("aromatherapy"), csv); });
  return ReportCommitted(std::to_string(done.rows) + " terms written", done.late_failure);
}

int Append(const Invocation& inv) {
  CsvRecords csv = ReadCsv(inv, 2);
  auto db = OpenDatabase(inv, true);
  auto table = db->OpenTable(inv.args[1]);
  Appended done = AppendRecords(*db, *table, csv);
  return ReportCommitted(std::to_string(done.rows) + " rows appended", done.late_failure);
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
  std::string late_failure;
  try {
    db->SetPassword(password);
  } catch (const jet::Error& e) {
    if (!e.committed()) throw;
    late_failure = e.what();
  }
  return ReportCommitted(password.empty() ? "password removed" : "password set", late_failure);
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
    {"append", "FILE TABLE [CSV]", "rows from CSV whose header names the columns, in one transaction", 2, 3,
     Append},
    {"set-password", "FILE", "set, change or remove the password; the new one is read from standard input", 1, 1,
     SetPassword},
};

void PrintHelp() {
  std::cout << "Usage: " << kProgram << " [--password TEXT | --password-file FILE] COMMAND ARGS...\n\nCommands:\n";
  for (const Command& c : kCommands) {
    std::string head = std::string(c.name) + " " + c.synopsis;
    head.resize(std::max<size_t>(head.size(), 20), ' ');
    std::cout << "  " << head << "  " << c.summary << '\n';
  }
  std::cout << "\nOptions:\n"
               "  --password TEXT       database password (default: the dictionary's); other users\n"
               "                        of the machine can see it while the command runs\n"
               "  --password-file FILE  the password from the first line of FILE (- for standard input)\n"
               "  --help                show this help\n"
               "  --version             show the version\n"
               "\nCSV for create and append: RFC 4180, a UTF-8 byte-order mark is skipped. An empty\n"
               "field is Null, a quoted empty field (\"\") the empty text. Yes/no columns take\n"
               "true, yes, on, 1, -1 and false, no, off, 0 in any case; numbers must be finite.\n";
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
    } else if (arg == "--password-file") {
      if (++i == argc) throw UsageError("--password-file needs a file");
      inv.password = ReadPasswordFile(argv[i]);
    } else if (arg.starts_with("--password-file=")) {
      inv.password = ReadPasswordFile(std::string(arg.substr(arg.find('=') + 1)));
    } else {
      // Only its name: what follows may be a mistyped password.
      std::string_view name = arg.starts_with("--") ? arg.substr(0, arg.find('=')) : arg.substr(0, 2);
      throw UsageError("unknown option '" + std::string(name) + "'");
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
  std::cerr << kProgram << ": " << OneLine(message) << std::endl;
  return 1;
}
