// verdalune-dict: inspect, export, check, create and change dictionary
// databases (Access 97 and Access 2000/2003 files) from the command line.
//
//   verdalune-dict [--password TEXT | --password-file FILE] COMMAND ARGS...
//
// Exit status 0 on success; otherwise 1 with one line "verdalune-dict: ..." on
// standard error (`check`: 1 for problems found, 2 when it could not check).
// A password is never printed, nor a control character of a message. Once a
// change is committed the command succeeds: what fails after that (printing
// its report, say) is a warning on standard error.
//
// Adding a command: write a function `int Name(const Invocation&)` and add a
// line to kCommands below.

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
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "csv.h"
#include "dictionary_file.h"
#include "jet/check.h"
#include "jet/create.h"
#include "jet/database.h"
#include "jet/header.h"
#include "jet/text.h"
#include "modDB.h"
#include "web_address.h"

namespace {

constexpr const char* kProgram = "verdalune-dict";

// check's statuses beside 0: what it found, and that it could not look.
constexpr int kProblemsFound = 1;
constexpr int kCouldNotCheck = 2;

// A password has at most 20 characters; a first line longer than this is not
// one (the wrong file, or a device that never ends).
constexpr size_t kMaxPasswordLine = 256;
// A CSV record longer than this is refused rather than read on without end.
constexpr size_t kMaxCsvRecord = size_t(64) << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A mistake on the command line (as opposed to a failure while working).
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Invocation {
  std::vector<std::string> args;  // the command's own arguments
  std::string password;
};

// A message as it may go to a terminal: one line, with control characters
// (C0, DEL, C1) and bytes that are not UTF-8 written as escapes, so a name
// or value from a file cannot move the cursor or end the line.
std::string Printable(std::string_view message) {
  std::string out;
  auto escape = [&](unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  };
  for (size_t i = 0; i < message.size();) {
    const unsigned char c = static_cast<unsigned char>(message[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) {
        escape(c);
      } else {
        out += char(c);
      }
      ++i;
      continue;
    }
    // A whole UTF-8 sequence is kept, unless it is a C1 control (U+0080 to
    // U+009F, C2 80 to C2 9F).
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    size_t valid = n > 0 && c <= 0xF4 && i + n <= message.size() ? n : 0;
    for (size_t k = 1; k < valid; ++k)
      if ((static_cast<unsigned char>(message[i + k]) & 0xC0) != 0x80) valid = 0;
    if (valid == 2 && c == 0xC2 && static_cast<unsigned char>(message[i + 1]) < 0xA0) valid = 0;
    if (valid == 0) {
      escape(c);
      ++i;
    } else {
      out.append(message.substr(i, valid));
      i += valid;
    }
  }
  return out;
}

void Warn(const std::string& message) {
  std::cerr << kProgram << ": warning: " << Printable(message) << std::endl;
}

std::unique_ptr<jet::Database> OpenDatabase(const Invocation& inv, bool writable = false) {
  auto db = jet::Database::Open(inv.args[0], {.password = inv.password, .writable = writable});
  if (!db->warning().empty()) Warn(db->warning());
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
  // Text is exported as its bytes: it goes into the output as it is, most of
  // it straight from the page it is stored on. Null is an empty field, the
  // empty text "", as append reads them.
  std::vector<bool> as_is;
  for (const jet::Column& c : columns)
    as_is.push_back(c.type == jet::ColumnType::kText || c.type == jet::ColumnType::kMemo ||
                    c.type == jet::ColumnType::kNumeric);
  csv::Writer out(console::kStandardOutput);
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
        out.Field(v.bytes, csv::Writer::kEmptyIsQuoted);
      } else {
        out.Field(jet::ValueToText(columns[i], v), csv::Writer::kEmptyIsQuoted);
      }
    }
    out.EndRecord();
  }
  out.Flush();
  return 0;
}

// A value as messages quote it: in quotes, and only its start when it is long.
std::string Excerpt(std::string_view text) {
  constexpr size_t kShown = 24;
  if (text.size() <= kShown) return '"' + std::string(text) + '"';
  size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return '"' + std::string(text.substr(0, cut)) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

// Whether `path` starts as a Jet database does, so that a failure to open it
// is damage rather than a file of another kind.
bool HasJetHeader(const std::string& path) {
  std::ifstream in(console::PathOf(path), std::ios::binary);
  uint8_t head[jet::kHeaderPeekSize] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
  try {
    jet::DetectVersion(head, sizeof head);
    return true;
  } catch (const jet::Error&) {
    return false;
  }
}

// Warns of every Link of the dictionary table that the display window shows
// no page for (see web_address.h): it refuses the Link, or searches the web
// for its words. The file is sound all the same, so it is no problem. A table that cannot be read has its problem already.
void WarnOfLinks(jet::Database& db) {
  try {
    std::shared_ptr<jet::Table> table;
    for (const std::string& name : db.TableNames())
      if (jet::NamesEqual(name, verdalune::dictionary::kTable)) table = db.OpenTable(name);
    const int key = table ? table->FindColumn(verdalune::dictionary::kKey) : -1;
    const int link = table ? table->FindColumn(verdalune::dictionary::kLink) : -1;
    if (link < 0) return;
    std::vector<bool> wanted(table->columns().size(), false);
    wanted[size_t(link)] = true;
    if (key >= 0) wanted[size_t(key)] = true;
    jet::Cursor cursor = table->Scan(wanted);
    jet::Row row;
    for (size_t record = 1; cursor.Next(&row); ++record) {
      const jet::Value& v = row[size_t(link)];
      if (v.null || v.bytes.empty() || verdalune::TermPageAddress(v.bytes)) continue;
      const std::string term = key >= 0 && !row[size_t(key)].null ? " (" + Excerpt(row[size_t(key)].bytes) + ")" : "";
      Warn(table->name() + " record " + std::to_string(record) + term + ": Link " + Excerpt(v.bytes) +
           " is not a web address (http or https)");
    }
  } catch (const jet::Error&) {
  }
}

// Statuses: 0 no problems, 1 problems found (on standard output), 2 the file
// could not be checked (from main: the reason on standard error).
int Check(const Invocation& inv) {
  std::unique_ptr<jet::Database> db;
  std::vector<std::string> problems;
  try {
    db = OpenDatabase(inv);
  } catch (const jet::Error& e) {
    // A Jet file that does not open is damaged; anything else (no such file,
    // another format, a wrong password, busy) is not checked.
    if (e.kind() != jet::ErrorKind::kCorruption || !HasJetHeader(inv.args[0])) throw;
    problems.push_back(e.what());
  }
  std::vector<std::string> notes;
  if (db) {
    problems = jet::CheckDatabase(*db, &notes);
    WarnOfLinks(*db);
  }
  for (const std::string& p : problems) std::cout << Printable(p) << '\n';
  for (const std::string& n : notes) std::cout << "note: " << Printable(n) << '\n';
  if (problems.empty()) std::cout << "no problems found\n";
  Flush();
  return problems.empty() ? 0 : kProblemsFound;
}

// The named file opened for reading, with `what` naming it in messages.
void OpenInput(std::ifstream& in, const std::string& path, const std::string& what) {
  std::error_code ec;
  if (std::filesystem::is_directory(console::PathOf(path), ec))
    throw std::runtime_error(what + " " + path + " is a folder, not a file");
  in.open(console::PathOf(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + what + " " + path);
}

// The first line of `in` without its line end (LF or CRLF) or a UTF-8
// byte-order mark before it: a password. Reads no further than that line.
std::string ReadPasswordLine(std::istream& in, const std::string& what) {
  std::string line;
  for (char c; in.get(c) && c != '\n';) {
    if (line.size() == kMaxPasswordLine)
      throw std::runtime_error(what + " holds no password: its first line runs past " +
                               std::to_string(kMaxPasswordLine) + " bytes");
    line += c;
  }
  if (in.bad()) throw std::runtime_error("cannot read " + what);
  if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The password from the first line of a file, or of standard input for "-".
std::string ReadPasswordFile(const std::string& path) {
  if (path == "-") return ReadPasswordLine(std::cin, "standard input");
  std::ifstream in;
  OpenInput(in, path, "the password file");
  return ReadPasswordLine(in, "the password file " + path);
}

// CSV records, one at a time, from the named file or from standard input
// (none named, or "-"), read as text: a UTF-8 byte-order mark at the start is
// skipped; NUL bytes, records past kMaxCsvRecord and empty lines before
// another record are refused; empty lines at the end are ignored.
class CsvInput {
 public:
  CsvInput(const Invocation& inv, size_t file_arg)
      : reader_(Stream(inv.args.size() > file_arg ? inv.args[file_arg] : "-"),
                {.refuse_nul = true, .max_record_bytes = kMaxCsvRecord}) {
    reader_.SkipPrefix(kByteOrderMark);
  }

  bool Next() {
    size_t empty_line = 0;  // the first of the empty lines just read
    while (reader_.Next(&fields, &quoted)) {
      if (fields.size() > 1 || !fields[0].empty() || quoted[0]) {
        if (empty_line != 0)
          throw std::runtime_error("CSV line " + std::to_string(empty_line) + ": an empty line between records");
        return true;
      }
      if (empty_line == 0) empty_line = reader_.line();
    }
    return false;
  }
  // The line the record starts on.
  size_t line() const { return reader_.line(); }

  std::vector<std::string> fields;
  std::vector<bool> quoted;  // per field: written in quotes

 private:
  std::istream& Stream(const std::string& path) {
    if (path == "-") return std::cin;
    OpenInput(file_, path, "CSV");
    return file_;
  }

  std::ifstream file_;
  csv::Reader reader_;
};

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

// The places in `table` of the columns a CSV header names, in its order.
std::vector<size_t> HeaderPositions(const jet::Table& table, const std::vector<std::string>& names) {
  std::vector<size_t> positions;
  for (const std::string& name : names) {
    int pos = table.FindColumn(name);
    if (pos < 0) throw std::runtime_error("table " + table.name() + " has no column " + Excerpt(name));
    if (std::find(positions.begin(), positions.end(), size_t(pos)) != positions.end())
      throw std::runtime_error("the CSV header names column " + table.columns()[size_t(pos)].name + " twice");
    positions.push_back(size_t(pos));
  }
  return positions;
}

// Appends the record `csv` holds to `table`, its fields going to the columns
// at `positions`. An error names the record's line and the column.
void AppendRecord(jet::Table& table, const std::vector<size_t>& positions, const CsvInput& csv) {
  const std::string where = "CSV line " + std::to_string(csv.line());
  if (csv.fields.size() != positions.size())
    throw std::runtime_error(where + ": the record has " + std::to_string(csv.fields.size()) +
                             (csv.fields.size() == 1 ? " field" : " fields") + ", the header " +
                             std::to_string(positions.size()));
  jet::Row row(table.columns().size());
  for (size_t i = 0; i < csv.fields.size(); ++i) {
    const jet::Column& column = table.columns()[positions[i]];
    try {
      row[positions[i]] = ParseValue(column, csv.fields[i], csv.quoted[i]);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error(where + ", column " + std::to_string(i + 1) + " (" + column.name + "): " + e.what());
    }
  }
  try {
    table.Append(row);
  } catch (const jet::Error& e) {
    if (e.kind() != jet::ErrorKind::kInvalidArgument) throw;
    throw std::runtime_error(where + ": " + e.what());
  }
}

// Appends the rest of the CSV's records (from the one it holds when
// `holds_record`) to `table` in one transaction, as AppendRecord does: every
// record is read and checked before the transaction commits, and any error
// leaves the table as it was.
Appended AppendRecords(jet::Database& db, jet::Table& table, const std::vector<size_t>& positions, CsvInput& csv,
                       bool holds_record) {
  size_t rows = 0;
  db.Begin();
  try {
    for (; holds_record || csv.Next(); holds_record = false, ++rows) AppendRecord(table, positions, csv);
  } catch (...) {
    if (db.in_transaction()) db.Rollback();
    throw;
  }
  return {rows, CommitChange(db)};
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
  CsvInput csv(inv, 1);
  // The header is optional: Key,Link[,Names].
  const bool holds_record = csv.Next();
  const jet::TableSpec layout = verdalune::dictionary::Layout();
  const bool has_header = holds_record && jet::AsciiLower(csv.fields[0]) == jet::AsciiLower(verdalune::dictionary::kKey);
  std::vector<std::string> header = csv.fields;
  if (!has_header) {
    header.clear();
    for (const jet::ColumnSpec& column : layout.columns) header.push_back(column.name);
  }
  // The terms go into the new file before it gets its name: FILE appears
  // complete or not at all.
  Appended done;
  try {
    jet::CreateAndFill(inv.args[0], {.version = jet::Version::kJet4, .password = inv.password}, {layout},
                       [&](jet::Database& db) {
                         auto table = db.OpenTable(layout.name);
                         done = AppendRecords(db, *table, HeaderPositions(*table, header), csv,
                                              holds_record && !has_header);
                       });
  } catch (const jet::Error& e) {
    if (!e.committed()) throw;
    done.late_failure += (done.late_failure.empty() ? "" : "; ") + std::string(e.what());
  }
  return ReportCommitted(std::to_string(done.rows) + " terms written", done.late_failure);
}

// Lets go of a database written to, adding what fails (removing its journal)
// to `late_failure`: the change stands by then.
void CloseWritten(jet::Database& db, std::string& late_failure) {
  try {
    db.Close();
  } catch (const jet::Error& e) {
    late_failure += (late_failure.empty() ? "" : "; ") + std::string(e.what());
  }
}

int Append(const Invocation& inv) {
  CsvInput csv(inv, 2);
  auto db = OpenDatabase(inv, true);
  auto table = db->OpenTable(inv.args[1]);
  if (!csv.Next()) throw std::runtime_error("the CSV has no header row");
  Appended done = AppendRecords(*db, *table, HeaderPositions(*table, csv.fields), csv, false);
  CloseWritten(*db, done.late_failure);
  return ReportCommitted(std::to_string(done.rows) + " rows appended", done.late_failure);
}

// The new password comes from standard input (its first line), or from a
// prompt with echo off when that is a terminal: never from the command line,
// where other users can see it.
std::string ReadNewPassword() {
  if (std::optional<std::string> typed = console::ReadHiddenLine("New password (empty to remove): ")) {
    std::istringstream line(*typed);
    return ReadPasswordLine(line, "standard input");
  }
  return ReadPasswordLine(std::cin, "standard input");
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
  CloseWritten(*db, late_failure);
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
    {"check", "FILE", "verify pages, page maps, row counts and indexes (exit status below)", 1, 1, Check},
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
               "field is Null, a quoted empty field (\"\") the empty text; export writes them so.\n"
               "Every record has a field per column of the header; empty lines between records\n"
               "and NUL bytes are refused. Yes/no columns take true, yes, on, 1, -1 and false,\n"
               "no, off, 0 in any case; numbers must be finite.\n"
               "\nExit status: 0 on success, 1 on failure (one line on standard error). check:\n"
               "0 no problems; 1 problems found (on standard output); 2 the file could not be\n"
               "checked: it cannot be opened, is not an Access database, the password is wrong,\n"
               "or another program kept it busy (the reason on standard error). Links of the\n"
               "dictionary that are not web addresses (http, https; without a scheme, http)\n"
               "are warned of, not problems.\n";
}

int Main(const std::vector<std::string>& argv) {
  const size_t argc = argv.size();
  Invocation inv;
  inv.password = modDB::DatabasePassword();
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_done || arg.empty() || arg[0] != '-' || arg == "-") {
      positional.emplace_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      Flush();
      return 0;
    } else if (arg == "--version") {
      std::cout << kProgram << ' ' << VERDALUNE_VERSION << '\n';
      Flush();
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

// The status of a failure: check's own "could not check" when the command
// line names it (looked for before the options are read, which may fail
// themselves), else 1.
int FailureStatus(const std::vector<std::string>& argv) {
  const size_t argc = argv.size();
  for (size_t i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--password" || arg == "--password-file") {
      ++i;
    } else if (arg == "--") {
      return i + 1 < argc && argv[i + 1] == "check" ? kCouldNotCheck : 1;
    } else if (arg.empty() || arg[0] != '-' || arg == "-") {
      return arg == "check" ? kCouldNotCheck : 1;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  console::PrepareStandardStreams();
  const std::vector<std::string> args = console::Arguments(argc, argv);
  std::string message;
  try {
    return Main(args);
  } catch (const UsageError& e) {
    message = std::string(e.what()) + " (try --help)";
  } catch (const std::exception& e) {  // jet::Error included
    message = e.what();
  }
  std::cerr << kProgram << ": " << Printable(message) << std::endl;
  return FailureStatus(args);
}
