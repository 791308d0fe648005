// Writes a dictionary file as the program expects it: a password-protected
// Jet 4 database with the table aromatherapy (Key, Link, Names).
#pragma once

#include <QString>
#include <optional>
#include <vector>

struct Term {
  std::optional<QString> key;
  QString link;
  std::optional<QString> names = std::nullopt;  // the update import's marker
};

void WriteDictionary(const QString& path, const std::vector<Term>& terms);
