// The lookup routines: opening the dictionary as every reader does, the full
// list fill, the search forms of the search box text, the prefix and
// substring matches, the match scan and the term look-up.
//
// Like the data layer, these trap nothing: a failure is thrown to the calling
// handler, whose step is then skipped.
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <optional>

#include "modDB.h"

class KeywordModel;

// The dictionary file in the program folder (dictionary_file.h).
QString DictionaryPath();

// Opens a connection to the dictionary and a record set over the whole table.
// Either step may fail (throws); what was opened stays in the arguments.
void OpenDictionary(std::shared_ptr<modDB::Connection>& connection, std::shared_ptr<modDB::Recordset>& recordset);

// What the user is told when the dictionary cannot be read, decided by the
// kind of `error` (what opening the dictionary or reading its rows threw):
// the file and the reason, or, while another program is writing to it past
// the wait, that it is busy.
QString DictionaryFailureText(const std::exception_ptr& error);

// The record set a step works on; throws when none was opened, as a step
// that uses an object that was never set fails.
modDB::Recordset& Opened(const std::shared_ptr<modDB::Recordset>& recordset);

// The record count, or 0 when the record set could not be opened: a record
// set that failed to open counts as holding no records.
long RecordCountOrZero(const std::shared_ptr<modDB::Recordset>& recordset);

// Adds one item per row of `recordset`, in record-set order, whose text is the
// row's Key (a Null Key gives the empty text).
void FullListFill(modDB::Recordset& recordset, KeywordModel& list);

// Reads the Key column of `recordset` from the file (for a record set with
// rows), so that the scans and look-ups that follow find it read, and returns
// what the read threw (nullptr when it did not). For a read off the
// user-interface thread.
std::exception_ptr ReadKeys(modDB::Recordset& recordset);

// Reads the Key column of `recordset` on a thread of its own while `meanwhile`
// runs on this one, so a fill that follows finds it read. Nothing of
// `recordset` may be used meanwhile. A read that fails is left to the fill,
// which reads again and throws as it would have.
void ReadKeysWhile(modDB::Recordset& recordset, const std::function<void()>& meanwhile);

// `text` without its "*" characters; every other character stays.
QString RemoveWildcards(const QString& text);

// The prefix key T: the search text trimmed of spaces, in lower case.
QString PrefixKey(const QString& search_text);
// The wildcard pattern W: the search text in lower case without its "*"s;
// not trimmed.
QString WildcardPattern(const QString& search_text);

// The first T.size() characters of `key` (all of it if shorter), in lower
// case, equal T. An empty T matches every key.
bool PrefixMatch(QStringView key, const QString& prefix_key);
// Some run of W.size() characters of `key`, in lower case, equals W. An
// empty key never matches; an empty W matches every other key.
bool SubstringMatch(QStringView key, const QString& pattern);
// `key` and `text` are equal once both are in lower case.
bool EqualIgnoringCase(QStringView key, const QString& text);

// One of the tests above against a fixed text, worked out once for a whole
// scan. A key that is plain ASCII, as nearly every key is, can be tested as
// its bytes, without making a string of it.
class KeyTest {
 public:
  enum Kind { kEvery, kPrefix, kSubstring, kEqualIgnoringCase };
  KeyTest(Kind kind, const QString& text);

  bool operator()(QStringView key) const;
  // `key` holds ASCII characters only.
  bool operator()(std::string_view key) const;
  // `key` as UTF-8, tested as bytes where that gives the same answer.
  bool Utf8(std::string_view key) const;
  bool every() const { return kind_ == kEvery; }
  // A substring test for a text that is ASCII and not empty: the one that
  // can run over a whole column of keys at once.
  bool ascii_substring() const { return kind_ == kSubstring && text_is_ascii_ && !ascii_text_.empty(); }
  const std::string& ascii_text() const { return ascii_text_; }

 private:
  Kind kind_;
  QString text_;        // lower case for kEqualIgnoringCase
  bool text_is_ascii_;  // else no ASCII key can match (but with kEvery)
  std::string ascii_text_;
};

// Adds to `list`, in record-set order, the Key of every row that passes
// `test`. Rows read before a failure stay listed.
void MatchScan(modDB::Recordset& recordset, KeywordModel& list, const KeyTest& test);

// The Link of the first row whose Key equals `term` ignoring case; none
// without such a row, or when its Link is Null. The record set reads the Key
// column whole (and the Link column, for a match), so a damaged row anywhere
// in them fails the look-up, even after the match.
std::optional<QString> TermLink(modDB::Recordset& recordset, const QString& term);

// Looks `page` up as a term: the Link of the first row whose Key equals it
// ignoring case replaces it; without such a row (or with a Null Link) it
// stays as it is. Fails as TermLink does.
void TermLookUp(modDB::Recordset& recordset, QString& page);
