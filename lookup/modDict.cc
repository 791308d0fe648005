#include "lookup/modDict.h"

#include <QDir>
#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <QVarLengthArray>
#include <stdexcept>
#include <vector>

#include "base/background.h"
#include "base/program.h"
#include "base/text.h"
#include "dictionary_file.h"
#include "lookup/keyword_model.h"

namespace {

// Lower case is QString::toLower. For text in which each UTF-16 unit lowers
// on its own (no surrogate pair, no U+0130, whose lower case is two units),
// the lower case has the same length and each unit's lower case is
// QChar::toLower of it, so a part's lower case is that part of the whole's.
// The matches compare such text unit by unit, without building strings; any
// other text takes the literal way.
bool LowersUnitByUnit(QStringView text) {
  for (const QChar c : text) {
    if (c.isSurrogate() || c.unicode() == 0x0130) return false;
  }
  return true;
}

// QChar::toLower, with ASCII (most of every dictionary) done here.
inline QChar LowerUnit(QChar c) {
  const char16_t u = c.unicode();
  if (u < 0x80) return QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
  return c.toLower();
}

// `lower` is already in lower case.
bool LowerEquals(QStringView text, QStringView lower) {
  if (text.size() != lower.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (LowerUnit(text[i]) != lower[i]) return false;
  }
  return true;
}

// Whether every byte has its top bit clear: UTF-8 that is ASCII throughout.
// Keys are short: a few loads that overlap, rather than a loop over the last
// bytes one by one.
bool IsAscii(std::string_view bytes) {
  const char* p = bytes.data();
  const size_t n = bytes.size();
  uint64_t high = 0;
  if (n >= 8) {
    uint64_t word;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&word, p + i, 8);
      high |= word;
    }
    std::memcpy(&word, p + n - 8, 8);
    high |= word;
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, p, 4);
    std::memcpy(&last, p + n - 4, 4);
    high = first | last;
  } else {
    for (size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
  }
  return (high & 0x8080808080808080ull) == 0;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Whether `text` occurs in `lower`. Keys are too short for a library search
// (its set-up) to pay.
template <class Char>
bool Contains(const Char* lower, size_t lower_size, const Char* text, size_t text_size) {
  if (text_size == 0) return true;
  for (size_t p = 0; p + text_size <= lower_size; ++p) {
    if (lower[p] != text[0]) continue;
    size_t i = 1;
    while (i < text_size && lower[p + i] == text[i]) ++i;
    if (i == text_size) return true;
  }
  return false;
}

// Copies `n` bytes to `out` with A-Z in lower case; says whether any byte is
// from 0xC4 up: the lead byte of a character beyond U+00FF.
bool LowerAsciiCopy(const char* in, size_t n, char* out) {
  size_t i = 0;
  bool wide = false;
#ifdef __SSE2__
  const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1), bit = _mm_set1_epi8(0x20);
  const __m128i wide_lead = _mm_set1_epi8(static_cast<char>(0xC4));
  __m128i wide_bytes = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, before_a), _mm_cmplt_epi8(block, after_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(block, _mm_and_si128(upper, bit)));
    // Unsigned block >= 0xC4.
    wide_bytes = _mm_or_si128(wide_bytes, _mm_cmpeq_epi8(_mm_max_epu8(block, wide_lead), block));
  }
  wide = _mm_movemask_epi8(wide_bytes) != 0;
#endif
  for (; i < n; ++i) {
    out[i] = LowerAscii(in[i]);
    wide = wide || static_cast<unsigned char>(in[i]) >= 0xC4;
  }
  return wide;
}

// Where the lower-case ASCII `text` (not empty) starts in `lower` (`size`
// bytes, followed by at least 16 readable bytes): calls `at` with each place
// where it does, in order, until `at` returns false.
template <class At>
void FindEach(const char* lower, size_t size, std::string_view text, At at) {
  if (text.size() > size) return;
  const size_t last = size - text.size();  // the last place it can start
#ifdef __SSE2__
  // Sixteen places at a time: those holding the text's first two characters.
  const __m128i first = _mm_set1_epi8(text[0]);
  const __m128i second = _mm_set1_epi8(text.size() > 1 ? text[1] : 0);
  for (size_t p = 0; p <= last; p += 16) {
    __m128i match = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + p)), first);
    if (text.size() > 1)
      match = _mm_and_si128(match,
                            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + p + 1)), second));
    auto candidates = static_cast<unsigned>(_mm_movemask_epi8(match));
    if (last - p < 15) candidates &= (2u << (last - p)) - 1;  // no start beyond `last`
    for (; candidates != 0; candidates &= candidates - 1) {
      const size_t place = p + static_cast<size_t>(__builtin_ctz(candidates));
      if (std::memcmp(lower + place, text.data(), text.size()) == 0 && !at(place)) return;
    }
  }
#else
  const std::string_view all(lower, size);
  for (size_t place = all.find(text); place != std::string_view::npos; place = all.find(text, place + 1)) {
    if (!at(place)) return;
  }
#endif
}

// Whether the lower-case ASCII `text` occurs in `key` with A-Z lowered: the
// substring test of a single key, by the same search RowsContaining runs over
// a whole column.
bool ContainsIgnoringAsciiCase(std::string_view key, std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > key.size()) return false;
  constexpr size_t kPastTheEnd = 16;  // what FindEach reads beyond the key
  alignas(16) char on_stack[256 + kPastTheEnd];
  std::string on_heap;
  char* lower = on_stack;
  if (key.size() > 256) {
    on_heap.resize(key.size() + kPastTheEnd);
    lower = on_heap.data();
  }
  LowerAsciiCopy(key.data(), key.size(), lower);
  std::memset(lower + key.size(), 0, kPastTheEnd);
  bool found = false;
  FindEach(lower, key.size(), text, [&](size_t) {
    found = true;
    return false;  // once is enough
  });
  return found;
}

// The rows [0, count) of `keys` whose Key contains `test`'s text, in order:
// the substring test over a whole column, a group of keys at a time. ASCII
// text occurs in a key as its bytes, ASCII case ignored, wherever the key's
// characters below U+0100 hold it (see KeyTest::Utf8), so one search of the
// group in lower case finds those keys; in a group with a character beyond
// U+00FF, each key that holds one and was not found is tested on its own.
std::vector<size_t> RowsContaining(const modDB::Recordset::ColumnValues& keys, size_t count, const KeyTest& test) {
  constexpr size_t kGroupBytes = 64 * 1024;  // stays in the processor's cache
  const std::string_view text = test.ascii_text();
  std::vector<size_t> rows;
  std::string lower;
  for (size_t first = 0; first < count;) {
    const size_t start = first == 0 ? 0 : keys.ends[first - 1];
    // The keys that fit into a group, one at least.
    const auto group_end = std::upper_bound(keys.ends.begin() + static_cast<std::ptrdiff_t>(first),
                                            keys.ends.begin() + static_cast<std::ptrdiff_t>(count), start + kGroupBytes);
    const size_t end_row = std::max(first + 1, static_cast<size_t>(group_end - keys.ends.begin()));
    const size_t size = keys.ends[end_row - 1] - start;
    lower.resize(size + 32);  // what the search reads past the end
    const bool wide = LowerAsciiCopy(keys.text.data() + start, size, lower.data());
    std::memset(lower.data() + size, 0, 32);
    const size_t found_from = rows.size();
    size_t row = first;
    FindEach(lower.data(), size, text, [&](size_t place) {
      while (keys.ends[row] - start <= place) ++row;
      if (place + text.size() <= keys.ends[row] - start && (rows.size() == found_from || rows.back() != row))
        rows.push_back(row);
      return true;
    });
    if (wide) {
      std::vector<size_t> found(rows.begin() + static_cast<std::ptrdiff_t>(found_from), rows.end());
      rows.resize(found_from);
      size_t next_found = 0;
      for (size_t r = first; r < end_row; ++r) {
        if (next_found < found.size() && found[next_found] == r) {
          rows.push_back(r);
          ++next_found;
          continue;
        }
        const std::string_view key = keys.Text(r);
        if (std::any_of(key.begin(), key.end(), [](char b) { return static_cast<unsigned char>(b) >= 0xC4; }) &&
            test(QStringView(QString::fromUtf8(key.data(), qsizetype(key.size())))))
          rows.push_back(r);
      }
    }
    first = end_row;
  }
  return rows;
}

}  // namespace

QString DictionaryPath() {
  return QString::fromStdString(verdalune::dictionary::PathIn(ProgramFolder().toStdString()));
}

void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset) {
  verdalune::dictionary::Open(connection, recordset, DictionaryPath().toStdString());
}

QString DictionaryFailureText(const std::exception_ptr& error) {
  return QString::fromStdString(verdalune::dictionary::CannotReadText(
      verdalune::dictionary::ProblemOf(error), QDir::toNativeSeparators(DictionaryPath()).toStdString()));
}

modDB::Recordset& Opened(const std::shared_ptr<modDB::Recordset>& recordset) {
  if (!recordset) throw std::runtime_error("Object variable not set");
  return *recordset;
}

long RecordCountOrZero(const std::shared_ptr<modDB::Recordset>& recordset) {
  if (!recordset || !recordset->IsOpen()) return 0;
  return recordset->RecordCount();
}

void FullListFill(modDB::Recordset& recordset, KeywordModel& list) {
  MatchScan(recordset, list, KeyTest(KeyTest::kEvery, {}));
}

std::exception_ptr ReadKeys(modDB::Recordset& recordset) {
  try {
    // Where the scans read nothing, nothing is read ahead either.
    if (recordset.RecordCount() != 0) recordset.Column(recordset.FieldIndex(verdalune::dictionary::kKey));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

void ReadKeysWhile(modDB::Recordset& recordset, const std::function<void()>& meanwhile) {
  BackgroundTask reader([&recordset] { ReadKeys(recordset); });
  meanwhile();
}

QString RemoveWildcards(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text) {
    if (c != u'*') result += c;
  }
  return result;
}

QString PrefixKey(const QString& search_text) { return TrimSpaces(search_text).toLower(); }

QString WildcardPattern(const QString& search_text) { return RemoveWildcards(search_text.toLower()); }

bool PrefixMatch(QStringView key, const QString& prefix_key) { return KeyTest(KeyTest::kPrefix, prefix_key)(key); }

bool SubstringMatch(QStringView key, const QString& pattern) { return KeyTest(KeyTest::kSubstring, pattern)(key); }

bool EqualIgnoringCase(QStringView key, const QString& text) {
  return KeyTest(KeyTest::kEqualIgnoringCase, text)(key);
}

KeyTest::KeyTest(Kind kind, const QString& text)
    : kind_(kind), text_(kind == kEqualIgnoringCase ? text.toLower() : text) {
  // The lower case of ASCII is ASCII: a text with anything else in it (in
  // lower case, where it is compared so) matches no ASCII key.
  text_is_ascii_ = std::all_of(text_.begin(), text_.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (text_is_ascii_) ascii_text_ = text_.toStdString();
}

bool KeyTest::operator()(QStringView key) const {
  const qsizetype n = text_.size();
  switch (kind_) {
    case kEvery:
      return true;
    case kPrefix: {
      const QStringView head = key.left(n);
      if (LowersUnitByUnit(head)) return LowerEquals(head, text_);
      return head.toString().toLower() == text_;
    }
    case kSubstring: {
      if (key.isEmpty()) return false;
      if (LowersUnitByUnit(key)) {
        QVarLengthArray<QChar, 128> lower(key.size());
        for (qsizetype i = 0; i < key.size(); ++i) lower[i] = LowerUnit(key[i]);
        return Contains(lower.data(), lower.size(), text_.constData(), text_.size());
      }
      for (qsizetype p = 0; p < key.size(); ++p) {
        if (key.mid(p, n).toString().toLower() == text_) return true;
      }
      return false;
    }
    case kEqualIgnoringCase:
      if (LowersUnitByUnit(key)) return LowerEquals(key, text_);
      return key.toString().toLower() == text_;
  }
  return false;
}

bool KeyTest::operator()(std::string_view key) const {
  if (kind_ == kEvery) return true;
  if (!text_is_ascii_) return false;
  const std::string_view text = ascii_text_;
  switch (kind_) {
    case kEvery:
      return true;
    case kPrefix:
    case kEqualIgnoringCase: {
      // ASCII lowers one to one, so a shorter key never equals the text.
      if (key.size() < text.size() || (kind_ == kEqualIgnoringCase && key.size() != text.size())) return false;
      for (size_t i = 0; i < text.size(); ++i) {
        if (LowerAscii(key[i]) != text[i]) return false;
      }
      return true;
    }
    case kSubstring:
      if (key.empty()) return false;
      return ContainsIgnoringAsciiCase(key, text);
  }
  return false;
}

bool KeyTest::Utf8(std::string_view key) const {
  // A prefix test looks at the key's first characters alone: when as many
  // bytes are ASCII, they are those characters.
  const std::string_view decides = kind_ == kPrefix ? key.substr(0, static_cast<size_t>(text_.size())) : key;
  if (IsAscii(decides)) return (*this)(key);
  // No character below U+0100 but ASCII lowers to ASCII, so ASCII text can
  // only occur in the key's ASCII characters, whose bytes are themselves.
  // Such keys (accented Latin letters) are the usual ones that are not ASCII.
  if (kind_ == kSubstring && text_is_ascii_ &&
      std::all_of(key.begin(), key.end(), [](char b) { return static_cast<unsigned char>(b) < 0xC4; }))
    return ContainsIgnoringAsciiCase(key, ascii_text_);
  return (*this)(QStringView(QString::fromUtf8(key.data(), qsizetype(key.size()))));
}

void MatchScan(modDB::Recordset& recordset, KeywordModel& list, const KeyTest& test) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  // Added in one go: a list of 100,000 terms takes one model change, not one
  // per item.
  KeywordBatch matches;
  const auto add_if_passes = [&](std::string_view key) {
    if (test.Utf8(key)) matches.AppendUtf8(key);
  };
  try {
    const size_t key_field = recordset.FieldIndex(verdalune::dictionary::kKey);
    recordset.MoveFirst();
    // The rows read from the file, their Key column at once (a Null Key
    // reads as the empty text); then any the record set appended itself.
    const modDB::Recordset::ColumnValues& keys = recordset.Column(key_field);
    const size_t read = std::min(keys.ends.size(), static_cast<size_t>(count));
    if (test.every() && read == keys.ends.size() && matches.empty()) {
      // Every key, as the record set holds them: the list takes them over.
      modDB::Recordset::ColumnValues all = recordset.TakeColumn(key_field);
      matches.AdoptColumn(std::move(all.text), std::move(all.ends));
    } else if (test.every()) {
      matches.AppendColumn(keys.text, keys.ends, read);
    } else if (test.ascii_substring()) {
      for (const size_t row : RowsContaining(keys, read, test)) matches.AppendUtf8(keys.Text(row));
    } else {
      for (size_t i = 0; i < read; ++i) add_if_passes(keys.Text(i));
    }
    recordset.Move(static_cast<long>(read));
    for (long i = static_cast<long>(read); i < count; ++i) {
      add_if_passes(recordset.FieldView(key_field).value_or(std::string_view()));
      recordset.MoveNext();
    }
  } catch (...) {
    list.Add(std::move(matches));
    throw;
  }
  list.Add(std::move(matches));
}

std::optional<QString> TermLink(modDB::Recordset& recordset, const QString& term) {
  const long count = recordset.RecordCount();
  if (count == 0) return std::nullopt;
  const KeyTest same_term(KeyTest::kEqualIgnoringCase, term);
  const size_t key_field = recordset.FieldIndex(verdalune::dictionary::kKey);
  recordset.MoveFirst();
  for (long i = 0; i < count; ++i) {
    const std::string_view key = recordset.FieldView(key_field).value_or(std::string_view());
    if (same_term.Utf8(key)) {
      const std::optional<std::string_view> link = recordset.FieldView(verdalune::dictionary::kLink);
      if (!link) return std::nullopt;
      return QString::fromUtf8(link->data(), qsizetype(link->size()));
    }
    recordset.MoveNext();
  }
  return std::nullopt;
}

void TermLookUp(modDB::Recordset& recordset, QString& page) {
  if (std::optional<QString> link = TermLink(recordset, page)) page = std::move(*link);
}
