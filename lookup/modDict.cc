#include "lookup/modDict.h"

#include <QDir>
#include <algorithm>
#include <QVarLengthArray>
#include <stdexcept>
#include <vector>

#include "base/program.h"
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

constexpr bool IsAscii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

QString DictionaryPath() { return ProgramFolder() + QDir::separator() + "aroma.dll"; }

void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset) {
  modDB::OpenConnection(connection, DictionaryPath().toStdString());
  modDB::OpenRecordset(recordset, connection, kAllTerms);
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
        return QStringView(lower.data(), lower.size()).indexOf(QStringView(text_)) >= 0;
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
    case kSubstring: {
      if (key.empty()) return false;
      char buffer[256];
      std::string spill;
      char* lower = buffer;
      if (key.size() > sizeof buffer) {
        spill.resize(key.size());
        lower = spill.data();
      }
      for (size_t i = 0; i < key.size(); ++i) lower[i] = LowerAscii(key[i]);
      return std::string_view(lower, key.size()).find(text) != std::string_view::npos;
    }
  }
  return false;
}

void MatchScan(modDB::Recordset& recordset, KeywordModel& list, const KeyTest& test) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  // Added in one go: a list of 100,000 terms takes one model change, not one
  // per item.
  std::vector<QString> matches;
  try {
    recordset.MoveFirst();
    for (long i = 0; i < count; ++i) {
      // A Null Key reads as the empty text.
      const std::string_view key = recordset.FieldView("Key").value_or(std::string_view());
      const auto size = static_cast<qsizetype>(key.size());
      if (IsAscii(key)) {
        if (test(key)) matches.push_back(QString::fromLatin1(key.data(), size));
      } else {
        QString text = QString::fromUtf8(key.data(), size);
        if (test(QStringView(text))) matches.push_back(std::move(text));
      }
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
  recordset.MoveFirst();
  for (long i = 0; i < count; ++i) {
    const std::string_view key = recordset.FieldView("Key").value_or(std::string_view());
    const bool found = IsAscii(key) ? same_term(key)
                                    : same_term(QStringView(QString::fromUtf8(key.data(), qsizetype(key.size()))));
    if (found) {
      if (const auto link = recordset.FieldView("Link")) page = QString::fromUtf8(link->data(), qsizetype(link->size()));
      return;
    }
    recordset.MoveNext();
  }
}
