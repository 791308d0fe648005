// Comma-separated values after RFC 4180.
//
// Writing: a field is put in double quotes when it holds a comma, a double
// quote, CR or LF, and a double quote inside is doubled. Records end in CRLF.
//
// Reading: quoted fields may hold commas, doubled quotes and raw CR/LF; records
// end in CRLF or LF. An empty line is a record with one empty field; the line
// end after the last record is optional. Malformed input throws
// std::runtime_error naming the line ("CSV line 3: ...").
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace csv {

// The field as it appears in a record: quoted only when it has to be.
std::string QuoteField(std::string_view field);

// One record with its CRLF line end.
std::string FormatRecord(const std::vector<std::string>& fields);

// All records of `data`. When `quoted` is given it receives, field by field,
// whether the field was written in quotes (so "" and an empty field differ);
// `lines` receives the line (from 1) each record starts on.
std::vector<std::vector<std::string>> Parse(std::string_view data,
                                            std::vector<std::vector<bool>>* quoted = nullptr,
                                            std::vector<size_t>* lines = nullptr);

// What input taken as text keeps to; a breach throws naming the line.
struct TextLimits {
  bool refuse_nul = false;  // no text holds a NUL byte
  size_t max_record_bytes = SIZE_MAX;
};

// Records one at a time, from a stream through a buffer (the input is never
// held whole) or from memory; the rules of Parse.
class Reader {
 public:
  explicit Reader(std::istream& in, TextLimits limits = {});
  explicit Reader(std::string_view data, TextLimits limits = {});

  // Consumes `prefix` (a byte-order mark, say) when the input starts with it;
  // only before the first record.
  bool SkipPrefix(std::string_view prefix);
  // The next record into `fields`, and into `quoted` whether each field was
  // written in quotes; false at the end of the input. Throws
  // std::runtime_error for malformed input or a failing read.
  bool Next(std::vector<std::string>* fields, std::vector<bool>* quoted);
  // The line (from 1) the record last read starts on.
  size_t line() const { return record_line_; }

 private:
  // At least `bytes` unread bytes in the window, unless the input ends first.
  bool Fill(size_t bytes);
  int Peek() { return (pos_ < window_.size() || Fill(1)) ? static_cast<unsigned char>(window_[pos_]) : -1; }
  [[noreturn]] void Fail(const std::string& what) const;

  std::istream* in_ = nullptr;
  TextLimits limits_;
  std::string buffer_;  // what was read from in_; window_ looks at it then
  std::string_view window_;
  size_t pos_ = 0;  // in window_
  size_t line_ = 1, record_line_ = 0;
};

// Records written straight into one large buffer, which goes to a file
// descriptor in a single write whenever it fills: no string per field or
// record. Formats exactly as FormatRecord does.
class Writer {
 public:
  explicit Writer(int fd, size_t buffer_size = size_t(1) << 20);
  // How an empty field is written: as nothing (Null, for append) or as ""
  // (the empty text).
  enum Empty { kEmptyIsBare, kEmptyIsQuoted };
  // Adds a field to the current record.
  void Field(std::string_view field, Empty empty = kEmptyIsBare);
  // Ends the current record with CRLF.
  void EndRecord();
  // Writes out what is buffered. Throws std::runtime_error when the write fails.
  void Flush();

 private:
  char* Reserve(size_t bytes);

  int fd_;
  size_t capacity_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool first_field_ = true;
};

}  // namespace csv
