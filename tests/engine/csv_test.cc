#include "csv.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Records = std::vector<std::vector<std::string>>;

TEST(CsvWrite, QuotesOnlyWhenNeeded) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"\"", "\"\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(csv::QuoteField(c.in), c.out) << c.in;
  EXPECT_EQ(csv::FormatRecord({"id", "a,b", ""}), "id,\"a,b\",\r\n");
}

TEST(CsvRead, ParsesQuotingAndLineEnds) {
  struct Case {
    const char* in;
    Records out;
  } cases[] = {
      {"", {}},
      {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},  // no final line end
      {"x\n\ny\n", {{"x"}, {""}, {"y"}}},       // empty line: one empty field
      {"\"a,b\",\"c\"\"d\"\n", {{"a,b", "c\"d"}}},
      {"\"l1\r\nl2\nl3\",z\n", {{"l1\r\nl2\nl3", "z"}}},
      {",\n", {{"", ""}}},
      {"a,\"\"", {{"a", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(csv::Parse(c.in), c.out) << c.in;
}

TEST(CsvRead, TellsQuotedFromEmpty) {
  std::vector<std::vector<bool>> quoted;
  Records r = csv::Parse("1,,\"\",\"x\"\n", &quoted);
  ASSERT_EQ(r, (Records{{"1", "", "", "x"}}));
  EXPECT_EQ(quoted, (std::vector<std::vector<bool>>{{false, false, true, true}}));
}

TEST(CsvRead, RejectsMalformedInput) {
  for (const char* bad : {"\"open", "\"a\"b,c\n", "a\"b\n", "a\rb\n"})
    EXPECT_THROW(csv::Parse(bad), std::runtime_error) << bad;
}

TEST(CsvRoundTrip, WriterOutputParsesBack) {
  std::vector<std::string> fields = {"", "a", "b,c", "\"q\"", "x\r\ny", ",\"\n"};
  EXPECT_EQ(csv::Parse(csv::FormatRecord(fields) + csv::FormatRecord({"z"})),
            (Records{fields, {"z"}}));
}

}  // namespace
