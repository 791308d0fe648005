#include "lookup/modDict.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <QVarLengthArray>
#include <stdexcept>
#include <vector>

#include "base/program.h"
#include "jet/error.h"
#include "base/text.h"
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

bool IsAscii(std::string_view bytes) {
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<unsigned char>(bytes[i]);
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

// Whether the lower-case ASCII `text` occurs in the ASCII `key` lowered. This
// runs for every key of every wildcard search, so it works sixteen
// characters at a time where it can: lower-case a block, then look for the
// text's first two characters at every position of it together.
bool ContainsIgnoringAsciiCase(std::string_view key, std::string_view text) {
  if (text.empty()) return true;
  if (text.size() > key.size()) return false;
#ifdef __SSE2__
  if (key.size() <= 240) {
    alignas(16) char lower[256 + 16];
    std::memcpy(lower, key.data(), key.size());
    std::memset(lower + key.size(), 0, 32);  // what the blocks read past the key
    const __m128i before_a = _mm_set1_epi8('A' - 1), after_z = _mm_set1_epi8('Z' + 1), bit = _mm_set1_epi8(0x20);
    for (size_t i = 0; i < key.size(); i += 16) {
      const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(lower + i));
      const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(block, before_a), _mm_cmplt_epi8(block, after_z));
      _mm_store_si128(reinterpret_cast<__m128i*>(lower + i), _mm_or_si128(block, _mm_and_si128(upper, bit)));
    }
    const size_t last = key.size() - text.size();  // the last position the text can start at
    const __m128i first = _mm_set1_epi8(text[0]);
    const __m128i second = _mm_set1_epi8(text.size() > 1 ? text[1] : 0);
    for (size_t p = 0; p <= last; p += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + p));
      __m128i match = _mm_cmpeq_epi8(here, first);
      if (text.size() > 1) {
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + p + 1));
        match = _mm_and_si128(match, _mm_cmpeq_epi8(next, second));
      }
      auto candidates = static_cast<unsigned>(_mm_movemask_epi8(match));
      if (last - p < 15) candidates &= (2u << (last - p)) - 1;  // no start beyond `last`
      for (; candidates != 0; candidates &= candidates - 1) {
        const size_t at = p + static_cast<size_t>(__builtin_ctz(candidates));
        if (std::memcmp(lower + at, text.data(), text.size()) == 0) return true;
      }
    }
    return false;
  }
#endif
  std::string lower(key);
  for (char& c : lower) c = LowerAscii(c);
  return lower.find(text) != std::string::npos;
}

}  // namespace

QString DictionaryPath() { return ProgramFolder() + QDir::separator() + "aroma.dll"; }

void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset) {
  modDB::OpenConnection(connection, DictionaryPath().toStdString());
  modDB::OpenRecordset(recordset, connection, kAllTerms);
}

QString DictionaryFailureText(const std::exception_ptr& error) {
  const QString path = DictionaryPath();
  const QFileInfo file(path);
  QString reason = "it cannot be read";
  try {
    std::rethrow_exception(error);
  } catch (const jet::Error& e) {
    switch (e.kind()) {
      case jet::ErrorKind::kBusy:
        return "The dictionary is busy, try again.";
      case jet::ErrorKind::kNotFound:
      case jet::ErrorKind::kIOError:
        // Opening tells a missing file as not found, and so does the query
        // for a missing table; a file there that cannot be opened is an I/O
        // error, whose errno the error keeps to itself.
        if (!file.exists()) {
          reason = "there is no such file";
        } else if (e.kind() == jet::ErrorKind::kNotFound) {
          reason = "it holds no table of terms (aromatherapy), so it is not a dictionary";
        } else if (!file.isReadable()) {
          reason = "you have no permission to read it";
        } else {
          reason = "reading it failed";
        }
        break;
      case jet::ErrorKind::kWrongPassword:
        reason = "it is protected with another password";
        break;
      case jet::ErrorKind::kCorruption:
        reason = "it is damaged, or it is not a dictionary";
        break;
      case jet::ErrorKind::kNotSupported:
        reason = "it is in a format this program cannot read";
        break;
      case jet::ErrorKind::kInvalidArgument:
        break;
    }
  } catch (...) {
  }
  return "The dictionary \"" + QDir::toNativeSeparators(path) + "\" cannot be read: " + reason + ".";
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

void MatchScan(modDB::Recordset& recordset, KeywordModel& list, const KeyTest& test) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  // Added in one go: a list of 100,000 terms takes one model change, not one
  // per item.
  KeywordBatch matches;
  try {
    const size_t key_field = recordset.FieldIndex("Key");
    recordset.MoveFirst();
    for (long i = 0; i < count; ++i) {
      // A Null Key reads as the empty text.
      const std::string_view key = recordset.FieldView(key_field).value_or(std::string_view());
      const bool passes =
          IsAscii(key) ? test(key) : test(QStringView(QString::fromUtf8(key.data(), qsizetype(key.size()))));
      if (passes) matches.AppendUtf8(key);
      // A whole list's worth of room, once the first keys tell their length.
      if (i == 255 && test.every()) matches.Reserve(static_cast<size_t>(count - i));
      recordset.MoveNext();
    }
  } catch (...) {
    list.Add(std::move(matches));
    throw;
  }
  list.Add(std::move(matches));
}

void TermLookUp(modDB::Recordset& recordset, QString& page) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  const KeyTest same_term(KeyTest::kEqualIgnoringCase, page);
  const size_t key_field = recordset.FieldIndex("Key");
  recordset.MoveFirst();
  for (long i = 0; i < count; ++i) {
    const std::string_view key = recordset.FieldView(key_field).value_or(std::string_view());
    const bool found = IsAscii(key) ? same_term(key)
                                    : same_term(QStringView(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    if (found) {
      const std::optional<std::string_view> link = recordset.FieldView("Link");
      if (link) page = QString::fromUtf8(link->data(), qsizetype(link->size()));
      return;
    }
    recordset.MoveNext();
  }
}
