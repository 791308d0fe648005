#include "modDB.h"

#include <algorithm>
#include <stdexcept>

#include "jet/database.h"
#include "jet/text.h"

namespace modDB {
namespace {

constexpr char kAccessDriver[] = "Microsoft Access Driver (*.mdb)";
// The rows a column read looks at before it sizes its text.
constexpr size_t kSampleRows = 256;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

// "Select * from <table>", keywords and table name in any case, the name
// optionally in brackets. Returns the table name.
std::string ParseQuery(const std::string& query) {
  std::string q = Trim(query);
  std::string lower = jet::AsciiLower(q);
  const std::string prefix = "select";
  size_t pos = 0;
  auto skip_spaces = [&] {
    size_t start = pos;
    while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t' || lower[pos] == '\n' || lower[pos] == '\r'))
      ++pos;
    return pos > start;
  };
  auto word = [&](std::string_view w) {
    if (lower.compare(pos, w.size(), w) != 0) return false;
    pos += w.size();
    return true;
  };
  bool ok = word("select") && skip_spaces() && word("*") && skip_spaces() && word("from") && skip_spaces();
  std::string table = ok ? q.substr(pos) : "";
  if (table.size() > 2 && table.front() == '[' && table.back() == ']') table = table.substr(1, table.size() - 2);
  if (!ok || table.empty() || table.find_first_of(" \t;,") != std::string::npos)
    throw std::runtime_error("unsupported query: only \"Select * from <table>\" is understood");
  return table;
}

// ODBC's quoting of a connection-text value: in braces, each '}' doubled.
std::string Braced(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// A value as connection text carries it: braced when it holds a character
// that is special there, or spaces at either end; otherwise as it is.
std::string ConnectionValue(std::string_view value) {
  const bool plain = value.find_first_of("[]{}(),;?*=!@") == std::string_view::npos &&
                     (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return std::string(value);
  return Braced(value);
}

}  // namespace

std::string& DatabasePassword() {
  static std::string password = VERDALUNE_DB_PASSWORD;
  return password;
}

jet::Env*& DatabaseEnv() {
  static jet::Env* env = nullptr;
  return env;
}

std::string ConnectionText(const std::string& path) {
  // DBQ comes last and takes the rest of the text, so only a path that starts
  // with a brace needs quoting.
  return "DRIVER=Microsoft Access Driver (*.mdb);UID=;PWD=" + ConnectionValue(DatabasePassword()) +
         ";DBQ=" + (path.starts_with('{') ? Braced(path) : path);
}

void Connection::Open() {
  // Opening again closes the file opened before, whether the new one opens
  // or not.
  db_.reset();
  path_.clear();
  std::string driver, password, path;
  bool have_path = false;
  // key=value pairs separated by ';'. A value in braces runs to the closing
  // brace ("}}" is a brace of the value); DBQ unbraced comes last and takes
  // the rest of the text, so a path containing ';' still opens.
  size_t pos = 0;
  const std::string& s = ConnectionString;
  while (pos < s.size()) {
    size_t eq = s.find('=', pos);
    if (eq == std::string::npos) break;
    std::string key = jet::AsciiLower(Trim(s.substr(pos, eq - pos)));
    std::string value;
    size_t end = eq + 1;
    if (end < s.size() && s[end] == '{') {
      for (++end;; ++end) {
        if (end >= s.size()) throw std::runtime_error("the connection text has a value without its closing brace");
        if (s[end] == '}') {
          if (end + 1 < s.size() && s[end + 1] == '}') {
            ++end;
          } else {
            break;
          }
        }
        value += s[end];
      }
      end = s.find(';', end + 1);
    } else if (key == "dbq") {
      value = s.substr(eq + 1);
      end = std::string::npos;
    } else {
      end = s.find(';', eq + 1);
      value = s.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    }
    if (key == "driver") driver = Trim(value);
    if (key == "pwd") password = value;
    if (key == "dbq") {
      path = value;
      have_path = true;
    }
    pos = end == std::string::npos ? s.size() : end + 1;
  }
  if (jet::AsciiLower(driver) != jet::AsciiLower(kAccessDriver))
    throw std::runtime_error("data source name not found and no default driver specified");
  if (!have_path || path.empty()) throw std::runtime_error("no database file given (DBQ)");
  if (Mode != adModeUnknown && Mode != adModeRead && Mode != adModeReadWrite)
    throw std::runtime_error("unsupported connection mode " + std::to_string(Mode));
  jet::OpenOptions options;
  options.password = password;
  options.writable = Mode != adModeRead;
  options.never_write = Mode == adModeRead;
  options.env = DatabaseEnv();
  try {
    db_ = jet::Database::Open(path, options);
  } catch (const jet::Error& e) {
    // A file we may not write is still readable.
    if (Mode != adModeUnknown || e.kind() != jet::ErrorKind::kIOError) throw;
    options.writable = false;
    db_ = jet::Database::Open(path, options);
  }
  path_ = path;
}

jet::Database& Connection::database() {
  if (!db_) throw std::runtime_error("the connection is not open");
  return *db_;
}

long Connection::BeginTrans() {
  database().Begin();
  return 1;
}

void Connection::CommitTrans() { database().Commit(); }

void Connection::RollbackTrans() { database().Rollback(); }

bool Connection::InTransaction() const { return db_ && db_->in_transaction(); }

void Recordset::Open(const std::string& source, const std::shared_ptr<Connection>& connection, int, int, int) {
  if (!connection || !connection->IsOpen()) throw std::runtime_error("the connection is not open");
  std::string table_name = ParseQuery(source);
  auto table = connection->database().OpenTable(table_name);
  std::vector<std::string> names;
  for (const auto& c : table->columns()) names.push_back(c.name);
  // A user table's count comes from its definition: Access keeps it exact, and
  // every column read scans to the end of the table, where the engine checks
  // the rows it found against it, so no value is handed out from a table that
  // miscounts its rows. Counting them here as well would cost a walk over the
  // whole file for every record set. Any other table is counted.
  size_t rows = table->row_count();
  if (!table->row_count_checked()) {
    rows = 0;
    jet::Cursor cursor = table->Scan(std::vector<bool>(names.size(), false));
    jet::Row row;
    while (cursor.Next(&row)) ++rows;
  }
  connection_ = connection;
  table_ = table;
  names_ = std::move(names);
  opened_rows_ = rows;
  columns_.assign(names_.size(), ColumnValues());
  loaded_.assign(names_.size(), false);
  added_.clear();
  position_ = 0;
  adding_ = false;
  new_row_.clear();
  open_ = true;
}

const Recordset::ColumnValues& Recordset::Column(size_t i) const {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (i >= names_.size()) throw std::runtime_error("item cannot be found in the collection");
  if (loaded_[i]) return columns_[i];
  std::vector<bool> wanted(names_.size(), false);
  wanted[i] = true;
  const jet::Column& column = table_->columns()[i];
  const bool text = column.type == jet::ColumnType::kText || column.type == jet::ColumnType::kMemo;
  ColumnValues values;
  const jet::DatabaseInfo& info = connection_->database().info();
  const uint64_t file_bytes = uint64_t(info.page_count) * info.page_size;
  // The count comes from the table's definition, which a damaged file may
  // overstate by billions; a row takes at least its two-byte entry in a
  // page's row table, so the file's size bounds what is worth making room for.
  const size_t expected_rows = size_t(std::min<uint64_t>(opened_rows_, file_bytes / 2));
  values.ends.reserve(expected_rows);
  values.nulls.reserve(expected_rows);
  jet::Cursor cursor = table_->Scan(wanted);
  // Text comes as views into the pages, copied once, here.
  jet::RowView row;
  size_t rows = 0;
  // Rows past the first opened_rows_ were appended since Open: by this record
  // set (kept in added_) or through another handle on the table (not part of
  // this record set). The engine stores new rows after the old ones, and the
  // scan still runs to the end, for the engine's check of the row count.
  while (cursor.Next(&row)) {
    if (rows++ >= opened_rows_) continue;
    const jet::ValueView& v = row[i];
    if (!v.null) {
      if (text) {
        values.text.append(v.bytes);
      } else {
        values.text += jet::ValueToText(column, v);
      }
    }
    values.ends.push_back(values.text.size());
    values.nulls.push_back(v.null);
    if (rows == kSampleRows) {
      // The first rows tell how long the values run. Room for the whole column
      // now spares growing the text by doubling, which copies it and touches
      // fresh memory each time (a third of the cost of reading a column). At
      // most the file's size, in case those rows are not typical.
      uint64_t estimate = std::min<uint64_t>(values.text.size() / kSampleRows * expected_rows, file_bytes);
      values.text.reserve(size_t(estimate + estimate / 8));
    }
  }
  if (rows < opened_rows_)
    throw std::runtime_error("table " + table_->name() + " has lost rows since it was opened");
  columns_[i] = std::move(values);
  loaded_[i] = true;
  return columns_[i];
}

long Recordset::RecordCount() const {
  if (!open_) throw std::runtime_error("the record set is closed");
  return long(RowCount());
}

void Recordset::MoveFirst() {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (RowCount() == 0) throw std::runtime_error("either BOF or EOF is true: the record set is empty");
  position_ = 0;
}

void Recordset::MoveNext() {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (position_ >= RowCount()) throw std::runtime_error("either BOF or EOF is true");
  ++position_;
}

Recordset::ColumnValues Recordset::TakeColumn(size_t i) {
  Column(i);
  loaded_[i] = false;
  return std::move(columns_[i]);
}

void Recordset::Move(long rows) {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (rows < 0) throw std::runtime_error("moving backwards is not supported");
  if (rows > 0 && position_ >= RowCount()) throw std::runtime_error("either BOF or EOF is true");
  position_ = std::min(position_ + size_t(rows), RowCount());
}

size_t Recordset::ColumnIndex(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (jet::NamesEqual(names_[i], name)) return i;
  }
  throw std::runtime_error("item cannot be found in the collection: " + std::string(name));
}

std::optional<std::string> Recordset::Field(std::string_view name) const {
  std::optional<std::string_view> v = FieldView(name);
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::optional<std::string_view> Recordset::FieldView(std::string_view name) const {
  return FieldView(FieldIndex(name));
}

size_t Recordset::FieldIndex(std::string_view name) const {
  if (!open_) throw std::runtime_error("the record set is closed");
  return ColumnIndex(name);
}

std::optional<std::string_view> Recordset::FieldView(size_t i) const {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (i >= names_.size()) throw std::runtime_error("item cannot be found in the collection");
  auto view = [](const std::optional<std::string>& v) -> std::optional<std::string_view> {
    if (!v) return std::nullopt;
    return std::string_view(*v);
  };
  if (adding_) return view(new_row_[i]);
  if (position_ >= RowCount()) throw std::runtime_error("either BOF or EOF is true");
  if (position_ >= opened_rows_) return view(added_[position_ - opened_rows_][i]);
  const ColumnValues& c = Column(i);
  if (c.nulls[position_]) return std::nullopt;
  return c.Text(position_);
}

void Recordset::AddNew() {
  if (!open_) throw std::runtime_error("the record set is closed");
  adding_ = true;
  new_row_.assign(names_.size(), std::nullopt);
}

void Recordset::SetField(std::string_view name, std::optional<std::string> value) {
  if (!open_) throw std::runtime_error("the record set is closed");
  size_t i = ColumnIndex(name);
  if (!adding_) throw std::runtime_error("changing existing rows is not supported");
  new_row_[i] = std::move(value);
}

void Recordset::Update() {
  if (!open_) throw std::runtime_error("the record set is closed");
  if (!adding_) return;
  jet::Row row(names_.size());
  const auto& columns = table_->columns();
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!new_row_[i]) continue;
    row[i].null = false;
    row[i].bytes = *new_row_[i];
    if (columns[i].type != jet::ColumnType::kText && columns[i].type != jet::ColumnType::kMemo)
      throw std::runtime_error("only text fields can be written");
  }
  const auto stored = [&] {
    adding_ = false;
    added_.push_back(std::move(new_row_));
    new_row_.clear();
    position_ = RowCount() - 1;
  };
  try {
    table_->Append(row);
  } catch (const jet::Error& e) {
    // Committed all the same: the row is in the file, and listed, so that
    // it is not stored again.
    if (e.committed()) stored();
    throw;
  }
  stored();
}

void Recordset::CancelUpdate() {
  adding_ = false;
  new_row_.clear();
}

void OpenConnection(std::shared_ptr<Connection>& connection, const std::string& path, int mode) {
  connection = std::make_shared<Connection>();
  connection->ConnectionString = ConnectionText(path);
  connection->CursorLocation = 3;  // client-side: the record set is fetched whole
  connection->Mode = mode;
  connection->Open();
}

void OpenRecordset(std::shared_ptr<Recordset>& recordset, const std::shared_ptr<Connection>& connection,
                   const std::string& query) {
  recordset = std::make_shared<Recordset>();
  recordset->Open(query, connection, 1 /* keyset */, 3 /* optimistic */, 1 /* command text */);
}

}  // namespace modDB
