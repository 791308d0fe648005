#include "csv.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace csv {
namespace {

constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {',', '"', '\r', '\n'}) t[c] = true;
  return t;
}();

// Whether any byte of the 8 in `w` is one that makes a field quoted. All four
// lie below '-', which most text has none of, so that cheap test comes first;
// then a byte-wise compare with each ("has a zero byte" of the XOR).
bool HasSpecialByte(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  if (((w - kOnes * '-') & ~w & kHighs) == 0) return false;  // no byte below '-'
  auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return has_zero(w ^ (kOnes * ',')) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\r')) |
         has_zero(w ^ (kOnes * '\n'));
}

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Writes `field` as it appears in a record at `out`, which has room for
// 2 * size + 2 bytes and at least 8; returns the end of what was written.
char* PutField(char* out, std::string_view field) {
  const char* p = field.data();
  const size_t n = field.size();
  // Most fields need no quotes: copy them 8 bytes at a time while looking,
  // the last 8 overlapping those before.
  bool plain = true;
  if (n >= 8) {
    for (size_t i = 0; plain && i + 8 < n; i += 8) {
      uint64_t w = Load8(p + i);
      plain = !HasSpecialByte(w);
      std::memcpy(out + i, &w, 8);
    }
    uint64_t last = Load8(p + n - 8);
    plain = plain && !HasSpecialByte(last);
    std::memcpy(out + n - 8, &last, 8);
  } else {
    for (size_t i = 0; i < n; ++i) {
      plain = plain && !kNeedsQuotes[static_cast<unsigned char>(p[i])];
      out[i] = p[i];
    }
  }
  if (plain) return out + n;

  *out++ = '"';
  const char* end = p + n;
  while (p < end) {
    const char* quote = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
    const char* stop = quote ? quote + 1 : end;  // a quote is copied, then doubled
    std::memcpy(out, p, size_t(stop - p));
    out += stop - p;
    if (quote) *out++ = '"';
    p = stop;
  }
  *out++ = '"';
  return out;
}

}  // namespace

std::string QuoteField(std::string_view field) {
  std::string out(2 * field.size() + 8, '\0');
  out.resize(size_t(PutField(out.data(), field) - out.data()));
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

Writer::Writer(int fd, size_t buffer_size) : fd_(fd), capacity_(buffer_size), buffer_(buffer_size) {}

char* Writer::Reserve(size_t bytes) {
  if (buffer_.size() - used_ < bytes) {
    Flush();
    // A field larger than the whole buffer gets a buffer of its own size.
    if (buffer_.size() < bytes) buffer_.resize(bytes);
  }
  return buffer_.data() + used_;
}

void Writer::Field(std::string_view field, Empty empty) {
  char* out = Reserve(2 * field.size() + 9);
  if (!first_field_) *out++ = ',';
  first_field_ = false;
  if (field.empty() && empty == kEmptyIsQuoted) {
    *out++ = '"';
    *out++ = '"';
  }
  used_ = size_t(PutField(out, field) - buffer_.data());
}

void Writer::EndRecord() {
  char* out = Reserve(2);
  out[0] = '\r';
  out[1] = '\n';
  used_ += 2;
  first_field_ = true;
}

// The C library's write of a descriptor: POSIX's, or Windows' own (which
// takes at most an unsigned int's worth at once).
static long long WriteSome(int fd, const char* data, size_t n) {
#if defined(_WIN32)
  return ::_write(fd, data, unsigned(n < (size_t(1) << 30) ? n : size_t(1) << 30));
#else
  return ::write(fd, data, n);
#endif
}

void Writer::Flush() {
  size_t done = 0;
  while (done < used_) {
    long long n = WriteSome(fd_, buffer_.data() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error(std::string("cannot write the CSV: ") + std::strerror(n < 0 ? errno : EIO));
    done += size_t(n);
  }
  used_ = 0;
  if (buffer_.size() > capacity_) buffer_.resize(capacity_);
}

std::vector<std::vector<std::string>> Parse(std::string_view data, std::vector<std::vector<bool>>* quoted,
                                            std::vector<size_t>* lines) {
  std::vector<std::vector<std::string>> records;
  if (quoted) quoted->clear();
  if (lines) lines->clear();
  Reader reader(data);
  std::vector<std::string> fields;
  std::vector<bool> record_quoted;
  while (reader.Next(&fields, &record_quoted)) {
    records.push_back(std::move(fields));
    if (quoted) quoted->push_back(std::move(record_quoted));
    if (lines) lines->push_back(reader.line());
  }
  return records;
}

Reader::Reader(std::istream& in, TextLimits limits) : in_(&in), limits_(limits) {}

Reader::Reader(std::string_view data, TextLimits limits) : limits_(limits), window_(data) {}

bool Reader::Fill(size_t bytes) {
  constexpr size_t kChunk = 64 << 10;
  while (in_ && window_.size() - pos_ < bytes) {
    buffer_.erase(0, pos_);  // what was read is done with
    const size_t kept = buffer_.size();
    buffer_.resize(kept + kChunk);
    in_->read(buffer_.data() + kept, std::streamsize(kChunk));
    buffer_.resize(kept + size_t(in_->gcount()));
    window_ = buffer_;
    pos_ = 0;
    if (in_->bad()) Fail("the input cannot be read");
    if (buffer_.size() == kept) break;  // the end of the input
  }
  return window_.size() - pos_ >= bytes;
}

void Reader::Fail(const std::string& what) const {
  throw std::runtime_error("CSV line " + std::to_string(line_) + ": " + what);
}

bool Reader::SkipPrefix(std::string_view prefix) {
  if (!Fill(prefix.size()) || window_.substr(pos_, prefix.size()) != prefix) return false;
  pos_ += prefix.size();
  return true;
}

bool Reader::Next(std::vector<std::string>* fields, std::vector<bool>* quoted) {
  fields->clear();
  quoted->clear();
  if (Peek() < 0) return false;
  record_line_ = line_;
  size_t record_bytes = 0;
  // The next byte of the record, checked against the limits.
  auto take = [&] {
    char c = window_[pos_++];
    if (c == '\0' && limits_.refuse_nul) Fail("a NUL byte, which no text holds");
    if (++record_bytes > limits_.max_record_bytes) {
      line_ = record_line_;  // named where it starts
      Fail("a record longer than " + std::to_string(limits_.max_record_bytes) + " bytes");
    }
    return c;
  };
  for (;;) {  // one field per turn
    std::string field;
    bool is_quoted = false;
    int c = Peek();
    if (c == '"') {
      is_quoted = true;
      take();
      for (;;) {
        if (Peek() < 0) Fail("unterminated quoted field");
        char q = take();
        if (q == '"') {
          if (Peek() != '"') break;
          field += take();
        } else {
          if (q == '\n') ++line_;
          field += q;
        }
      }
      c = Peek();
      if (c >= 0 && c != ',' && c != '\r' && c != '\n') Fail("text after a closing quote");
    } else {
      for (; c >= 0 && c != ',' && c != '\r' && c != '\n'; c = Peek()) {
        if (c == '"') Fail("quote inside an unquoted field");
        field += take();
      }
    }
    fields->push_back(std::move(field));
    quoted->push_back(is_quoted);
    if (c == ',') {
      take();
      continue;
    }
    // End of the record: CRLF, LF or the end of the data.
    if (c == '\r') {
      take();
      if (Peek() != '\n') Fail("CR without LF");
    }
    if (Peek() >= 0) {
      take();
      ++line_;
    }
    return true;
  }
}

}  // namespace csv
