#include "lookup/modDict.h"

#include <QDir>
#include <stdexcept>
#include <vector>

#include "app/program.h"
#include "lookup/keyword_model.h"

QString DictionaryPath() { return ProgramFolder() + QDir::separator() + "aroma.dll"; }

void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset) {
  modDB::OpenConnection(connection, DictionaryPath().toStdString());
  modDB::OpenRecordset(recordset, connection, kAllTerms);
}

modDB::Recordset& Opened(const std::shared_ptr<modDB::Recordset>& recordset) {
  if (!recordset) throw std::runtime_error("Object variable not set");
  return *recordset;
}

void FullListFill(modDB::Recordset& recordset, KeywordModel& list) {
  const long count = recordset.RecordCount();
  if (count == 0) return;
  std::vector<QString> keys;
  keys.reserve(static_cast<size_t>(count));
  try {
    recordset.MoveFirst();
    for (long i = 0; i < count; ++i) {
      keys.push_back(QString::fromStdString(recordset.Field("Key").value_or(std::string())));
      recordset.MoveNext();
    }
  } catch (...) {
    list.Add(std::move(keys));  // the rows read before the failure stay listed
    throw;
  }
  list.Add(std::move(keys));
}

QString TrimSpaces(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first] == u' ') ++first;
  while (last > first && text[last - 1] == u' ') --last;
  return text.mid(first, last - first);
}

bool IsBlank(const QString& text) { return TrimSpaces(text).isEmpty(); }
