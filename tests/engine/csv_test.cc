#include "csv.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"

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

TEST(CsvRead, TellsTheLineEachRecordStartsOn) {
  std::vector<size_t> lines;
  csv::Parse("a\n\"b\nc\r\nd\",e\r\n\nf", nullptr, &lines);
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2, 5, 6}));
}

TEST(CsvRead, RejectsMalformedInput) {
  for (const char* bad : {"\"open", "\"a\"b,c\n", "a\"b\n", "a\rb\n"})
    EXPECT_THROW(csv::Parse(bad), std::runtime_error) << bad;
}

// Read from a stream in chunks, records and fields that straddle the chunks
// come out as when the whole text is in memory.
TEST(CsvRead, StreamReadsAsMemoryDoes) {
  std::string text;
  for (int i = 0; i < 4000; ++i)
    text += csv::FormatRecord({std::to_string(i), std::string(size_t(i % 97), 'x'), "a\"b,\n" + std::to_string(i), ""});
  std::vector<std::vector<bool>> quoted;
  std::vector<size_t> lines;
  const Records expected = csv::Parse(text, &quoted, &lines);
  std::istringstream in("\xEF\xBB\xBF" + text);
  csv::Reader reader(in);
  EXPECT_TRUE(reader.SkipPrefix("\xEF\xBB\xBF"));
  std::vector<std::string> fields;
  std::vector<bool> record_quoted;
  size_t n = 0;
  for (; reader.Next(&fields, &record_quoted); ++n) {
    ASSERT_LT(n, expected.size());
    ASSERT_EQ(fields, expected[n]) << n;
    ASSERT_EQ(record_quoted, quoted[n]) << n;
    ASSERT_EQ(reader.line(), lines[n]) << n;
  }
  EXPECT_EQ(n, 4000u);
}

TEST(CsvRead, TextLimitsAreKeptNamingTheLine) {
  const std::string with_nul = std::string("a\nb") + '\0' + "c\n";
  EXPECT_EQ(csv::Parse(with_nul).size(), 2u);  // not text: taken as it is
  struct Case {
    std::string in;
    csv::TextLimits limits;
  } cases[] = {
      {with_nul, {.refuse_nul = true}},
      {"short\n\"far\ntoo\nlong\"\n", {.max_record_bytes = 10}},
  };
  for (const Case& c : cases) {
    csv::Reader reader(c.in, c.limits);
    std::vector<std::string> fields;
    std::vector<bool> quoted;
    EXPECT_TRUE(reader.Next(&fields, &quoted));
    try {
      reader.Next(&fields, &quoted);
      ADD_FAILURE() << "read past a limit: " << c.in;
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("CSV line 2: ")) << e.what();
    }
  }
}

TEST(CsvRoundTrip, WriterOutputParsesBack) {
  std::vector<std::string> fields = {"", "a", "b,c", "\"q\"", "x\r\ny", ",\"\n"};
  EXPECT_EQ(csv::Parse(csv::FormatRecord(fields) + csv::FormatRecord({"z"})),
            (Records{fields, {"z"}}));
}

// Field by field the rule as written: quotes around any field holding a
// comma, quote, CR or LF, quotes doubled.
std::string ReferenceRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    bool quote = f.find_first_of(",\"\r\n") != std::string::npos;
    if (quote) out += '"';
    for (char c : f) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    if (quote) out += '"';
  }
  return out + "\r\n";
}

// The writer looks at fields a word at a time: every special character, and
// bytes that differ from one in a single bit or lie just above or below, at
// every place of fields of every length around the word size; with a buffer
// far smaller than some of the fields.
TEST(CsvWrite, WriterQuotesEveryPlaceOfEveryLength) {
  std::vector<std::vector<std::string>> records;
  std::string expected;
  for (char special : {',', '"', '\r', '\n', '+', '-', ' ', '\x0B', '\xAC', '\xA2', '\x8A', '\0', '*'}) {
    for (size_t len = 0; len <= 40; ++len) {
      for (size_t at = 0; at <= len; ++at) {
        std::string f(len, 'k');
        if (at < len) f[at] = special;
        records.push_back({f, "x" + f, std::string(len / 3, special)});
        expected += ReferenceRecord(records.back());
      }
    }
  }
  records.push_back({std::string(100, '"'), std::string(100, 'a')});  // far beyond the buffer
  expected += ReferenceRecord(records.back());

  // In a folder of the test's own: Windows makes std::tmpfile's files at the
  // root of the drive, where a user may not write.
  testutil::TempDir dir;
  std::FILE* file = std::fopen(dir.File("written.csv").c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  csv::Writer writer(fileno(file), 64);
  for (const auto& record : records) {
    for (const std::string& field : record) writer.Field(field);
    writer.EndRecord();
  }
  writer.Flush();
  std::string written(expected.size() + 1, '\0');
  std::rewind(file);
  written.resize(std::fread(written.data(), 1, written.size(), file));
  std::fclose(file);
  EXPECT_TRUE(written == expected);
  for (const auto& record : records) ASSERT_EQ(csv::FormatRecord(record), ReferenceRecord(record));
}

TEST(CsvWrite, WriterReportsAFailedWrite) {
  const int fd = testutil::OpenUnwritable();
  if (fd < 0) GTEST_SKIP() << "no device to fail a write";
  csv::Writer writer(fd);
  writer.Field("term");
  writer.EndRecord();
  EXPECT_THROW(writer.Flush(), std::runtime_error);
  ::close(fd);
}

}  // namespace
