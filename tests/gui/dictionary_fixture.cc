/*
 * Creates a dictionary database with an empty aromatherapy table, then reopens it for writing and
 * appends the terms in the order given, both under the password modDB holds at the time of the
 * call.
 */
#include "tests/gui/dictionary_fixture.h"

#include "jet/database.h"
#include "modDB.h"

void WriteDictionary(const QString& path, const std::vector<Term>& terms) {
  const std::string file = path.toStdString();
  jet::Database::Create(file, {.version = jet::Version::kJet4, .password = modDB::DatabasePassword()},
                        {{"aromatherapy",
                          {{"Key", jet::ColumnType::kText, 255},
                           {"Link", jet::ColumnType::kText, 255},
                           {"Names", jet::ColumnType::kText, 50}},
                          {}}});
  auto database = jet::Database::Open(file, {.password = modDB::DatabasePassword(), .writable = true});
  auto table = database->OpenTable("aromatherapy");
  for (const Term& term : terms) {
    // Values follow the column order Key, Link, Names. A term without a key is stored as null, not
    // as empty text.
    jet::Row row{jet::Value{.null = !term.key, .bytes = term.key.value_or(QString()).toStdString()},
                 jet::Value{.null = false, .bytes = term.link.toStdString()},
                 jet::Value{.null = !term.names, .bytes = term.names.value_or(QString()).toStdString()}};
    table->Append(row);
  }
}
