// The lookup routines shared by the keyword panel's handlers.
#pragma once

#include <QString>
#include <memory>

#include "modDB.h"

class KeywordModel;

// The query every reader of the dictionary runs.
inline constexpr char kAllTerms[] = "Select * from aromatherapy";

// The dictionary file: "aroma.dll" in the program folder.
QString DictionaryPath();

// Opens a connection to the dictionary and a record set over the whole table.
// Either step may fail (throws); what was opened stays in the arguments.
void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset);

// The record set a step works on; throws when none was opened, as a step
// that uses an object that was never set fails.
modDB::Recordset& Opened(const std::shared_ptr<modDB::Recordset>& recordset);

// Adds one item per row of `recordset`, in record-set order, whose text is the
// row's Key (a Null Key gives the empty text).
void FullListFill(modDB::Recordset& recordset, KeywordModel& list);

// `text` without its leading and trailing space characters (only U+0020).
QString TrimSpaces(const QString& text);
// Empty once trimmed of spaces.
bool IsBlank(const QString& text);
