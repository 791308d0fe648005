/*
 * Creates the database file, then reopens it for writing and appends the terms in order, both with
 * the password that modDB::DatabasePassword() holds at the call, so a test can change it
 * beforehand.
 */
#include "tests/gui/dictionary_fixture.h"

#include "dictionary_file.h"
#include "jet/database.h"
#include "modDB.h"

void WriteDictionary(const QString& path, const std::vector<Term>& terms) {
  const std::string file = path.toStdString();
  jet::Database::Create(file, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                        {verdalune::dictionary::Layout()});
  auto database = jet::Database::Open(file, {.password = modDB::DatabasePassword(), .writable = true});
  auto table = database->OpenTable(verdalune::dictionary::kTable);
  for (const Term& term : terms) {
    // Values stand in the column order Key, Link, Names; an absent key or names is stored as null,
    // not as empty text.
    jet::Row row{jet::Value{.null = !term.key, .bytes = term.key.value_or(QString()).toStdString()},
                 jet::BytesValue(term.link.toStdString()),
                 jet::Value{.null = !term.names, .bytes = term.names.value_or(QString()).toStdString()}};
    table->Append(row);
  }
}
