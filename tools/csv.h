// Comma-separated values after RFC 4180.
//
// Writing: a field is put in double quotes when it holds a comma, a double
// quote, CR or LF, and a double quote inside is doubled. Records end in CRLF.
//
// Reading: quoted fields may hold commas, doubled quotes and raw CR/LF; records
// end in CRLF or LF. An empty line is a record with one empty field; the line
// end after the last record is optional. Malformed input throws
// std::runtime_error naming the line.
#pragma once

#include <cstddef>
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

// Records written straight into one large buffer, which goes to a file
// descriptor in a single write whenever it fills: no string per field or
// record. Formats exactly as FormatRecord does.
class Writer {
 public:
  explicit Writer(int fd, size_t buffer_size = size_t(1) << 20);
  // Adds a field to the current record.
  void Field(std::string_view field);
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
