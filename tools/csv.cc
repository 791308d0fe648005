#include "csv.h"

#include <stdexcept>

namespace csv {

std::string QuoteField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += QuoteField(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::vector<std::vector<std::string>> Parse(std::string_view data,
                                            std::vector<std::vector<bool>>* quoted) {
  std::vector<std::vector<std::string>> records;
  if (quoted) quoted->clear();
  size_t line = 1;
  size_t i = 0;
  auto fail = [&](const char* what) {
    throw std::runtime_error("CSV line " + std::to_string(line) + ": " + what);
  };
  while (i < data.size()) {
    std::vector<std::string> record;
    std::vector<bool> record_quoted;
    for (;;) {  // one field per turn
      std::string field;
      bool is_quoted = false;
      if (i < data.size() && data[i] == '"') {
        is_quoted = true;
        ++i;
        for (;;) {
          if (i >= data.size()) fail("unterminated quoted field");
          char c = data[i++];
          if (c == '"') {
            if (i < data.size() && data[i] == '"') {
              field += '"';
              ++i;
            } else {
              break;
            }
          } else {
            if (c == '\n') ++line;
            field += c;
          }
        }
        if (i < data.size() && data[i] != ',' && data[i] != '\r' && data[i] != '\n')
          fail("text after a closing quote");
      } else {
        while (i < data.size() && data[i] != ',' && data[i] != '\r' && data[i] != '\n') {
          if (data[i] == '"') fail("quote inside an unquoted field");
          field += data[i++];
        }
      }
      record.push_back(std::move(field));
      record_quoted.push_back(is_quoted);
      if (i < data.size() && data[i] == ',') {
        ++i;
        continue;
      }
      // End of the record: CRLF, LF or the end of the data.
      if (i < data.size() && data[i] == '\r') {
        ++i;
        if (i >= data.size() || data[i] != '\n') fail("CR without LF");
      }
      if (i < data.size()) {
        ++i;
        ++line;
      }
      break;
    }
    records.push_back(std::move(record));
    if (quoted) quoted->push_back(std::move(record_quoted));
  }
  return records;
}

}  // namespace csv
