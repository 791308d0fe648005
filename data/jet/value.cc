/*
 * Turns decoded column values into display text and gives column types their names. Both
 * ValueToText overloads go through one template, which switches on the column's type and reads the
 * one member of the value that holds that type's data: integer, real or bytes. Helpers for dates,
 * currency, GUIDs and hex do the formatting. Nothing here keeps state between calls.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include "jet/database.h"

namespace jet {
namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  // Day 0 becomes 0000-03-01, so that a leap day falls at the end of its counted year.
  z += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down: -1 gives era
  // -1, not 0.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = int64_t(yoe) + era * 400 + (*m <= 2);
}

std::string FormatDate(double days) {
  if (!std::isfinite(days) || std::fabs(days) > 3e6) return "";
  // The integer part counts days from 1899-12-30; the fraction is the time of
  // day whatever the sign, as Access reads it.
  double whole = std::trunc(days);
  int64_t day = int64_t(whole);
  // For -1.25 the day is -1 and the time 0.25 of a day, 21600 seconds: 1899-12-29 06:00:00.
  int64_t secs = std::llround(std::fabs(days - whole) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at 00:00:00.
  // Below zero the carry goes to the earlier day.
  if (secs >= 86400) {
    secs -= 86400;
    day += days < 0 ? -1 : 1;
  }
  int64_t y;
  unsigned m, d;
  // 1970-01-01 is day 25569 counted from 1899-12-30.
  CivilFromDays(day - 25569, &y, &m, &d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                static_cast<long long>(secs % 60));
  return buf;
}

template <class T>
std::string Shortest(T v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The integer counts ten-thousandths: -12500 gives "-1.25", and 30000 gives "3" without a point.
std::string Currency(int64_t scaled) {
  bool negative = scaled < 0;
  // Negating as unsigned keeps the lowest int64_t defined, where -scaled would overflow.
  uint64_t mag = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
  std::string s = std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", unsigned(frac));
    std::string f(buf);
    while (f.back() == '0') f.pop_back();
    s += f;
  }
  return negative ? "-" + s : s;
}

std::string Hex(std::string_view bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The first three groups are stored little-endian, hence the reversed indexes; the last eight
// bytes print in order.
std::string Guid(std::string_view b) {
  if (b.size() != 16) return Hex(b);
  auto u = [&](size_t i) { return unsigned(static_cast<unsigned char>(b[i])); };
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", u(3),
                u(2), u(1), u(0), u(5), u(4), u(7), u(6), u(8), u(9), u(10), u(11), u(12), u(13), u(14), u(15));
  return buf;
}

}  // namespace

const char* ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean: return "Boolean";
    case ColumnType::kByte: return "Byte";
    case ColumnType::kInteger: return "Integer";
    case ColumnType::kLong: return "Long Integer";
    case ColumnType::kCurrency: return "Currency";
    case ColumnType::kSingle: return "Single";
    case ColumnType::kDouble: return "Double";
    case ColumnType::kDateTime: return "DateTime";
    case ColumnType::kBinary: return "Binary";
    case ColumnType::kText: return "Text";
    case ColumnType::kOle: return "OLE";
    case ColumnType::kMemo: return "Memo";
    case ColumnType::kGuid: return "Replication ID";
    case ColumnType::kNumeric: return "Numeric";
  }
  return "Unknown";
}

namespace {

template <class V>
std::string Text(const Column& column, const V& value) {
  // Null and an empty text both come out as "", so a caller that must tell them apart checks null
  // itself.
  if (value.null) return "";
  switch (column.type) {
    case ColumnType::kBoolean:
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong: return std::to_string(value.integer);
    case ColumnType::kCurrency: return Currency(value.integer);
    // Narrowing to float first gives "0.1" for a stored single 0.1; as a double it would print
    // 0.10000000149011612.
    case ColumnType::kSingle: return Shortest(float(value.real));
    case ColumnType::kDouble: return Shortest(value.real);
    case ColumnType::kDateTime: return FormatDate(value.real);
    case ColumnType::kGuid: return Guid(value.bytes);
    case ColumnType::kBinary:
    case ColumnType::kOle: return Hex(value.bytes);
    case ColumnType::kText:
    case ColumnType::kMemo:
    case ColumnType::kNumeric: return std::string(value.bytes);
  }
  // Reached only by a type value outside the cases above; its bytes pass through unchanged.
  return std::string(value.bytes);
}

}  // namespace

std::string ValueToText(const Column& column, const Value& value) { return Text(column, value); }
std::string ValueToText(const Column& column, const ValueView& value) { return Text(column, value); }

}  // namespace jet
