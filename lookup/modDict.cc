#include "lookup/modDict.h"

#include <QDir>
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

// `lower` is already in lower case.
bool LowerEquals(QStringView text, QStringView lower) {
  if (text.size() != lower.size()) return false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].toLower() != lower[i]) return false;
  }
  return true;
}

QString KeyOf(const modDB::Recordset& recordset) {
  return QString::fromStdString(recordset.Field("Key").value_or(std::string()));
}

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
  MatchScan(recordset, list, [](const QString&) { return true; });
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

bool PrefixMatch(const QString& key, const QString& prefix_key) {
  const QStringView head = QStringView(key).left(prefix_key.size());
  if (LowersUnitByUnit(head)) return LowerEquals(head, prefix_key);
  return head.toString().toLower() == prefix_key;
}

bool SubstringMatch(const QString& key, const QString& pattern) {
  const qsizetype n = pattern.size();
  if (LowersUnitByUnit(key)) {
    // A run that starts less than n from the end is shorter than W.
    for (qsizetype p = 0; p < key.size() && p + n <= key.size(); ++p) {
      if (LowerEquals(QStringView(key).mid(p, n), pattern)) return true;
    }
    return false;
  }
  for (qsizetype p = 0; p < key.size(); ++p) {
    if (key.mid(p, n).toLower() == pattern) return true;
  }
  return false;
}

bool EqualIgnoringCase(const QString& key, const QString& text) {
  if (LowersUnitByUnit(key) && LowersUnitByUnit(text)) {
    if (key.size() != text.size()) return false;
    for (qsizetype i = 0; i < key.size(); ++i) {
      if (key[i].toLower() != text[i].toLower()) return false;
    }
    return true;
  }
  return key.toLower() == text.toLower();
}

void MatchScan(modDB::Recordset& recordset, KeywordModel& list, const std::function<bool(const QString&)>& test) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  // Added in one go: a list of 100,000 terms takes one model change, not one
  // per item.
  std::vector<QString> matches;
  try {
    recordset.MoveFirst();
    for (long i = 0; i < count; ++i) {
      QString key = KeyOf(recordset);
      if (test(key)) matches.push_back(std::move(key));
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
  recordset.MoveFirst();
  for (long i = 0; i < count; ++i) {
    if (EqualIgnoringCase(KeyOf(recordset), page)) {
      if (const auto link = recordset.Field("Link")) page = QString::fromStdString(*link);
      return;
    }
    recordset.MoveNext();
  }
}
