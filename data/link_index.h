// The update import's duplicate test without the quadratic scan.
//
// The import appends an update row unless the dictionary already has a row
// with the same Link (exact, case-sensitive). Rows appended earlier in the same
// import count as part of the dictionary. The program used to find out by
// walking the local record set from its first row for every update row; a hash
// set of the Links seen so far gives the same answer for each row (see
// update_import.cc):
//
//   LinkIndex seen(local.RecordCount() + update.RecordCount());
//   for (each local row) seen.Add(local.Field("Link"));
//   connection.BeginTrans();
//   for (each update row)
//     if (seen.InsertIfNew(update.Field("Link"))) { AddNew ... Update; }
//   connection.CommitTrans();
//
// A Null Link equals nothing (as in a Basic comparison with Null), so an update
// row with a Null Link is always appended and a Null never enters the set.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace verdalune {

class LinkIndex {
 public:
  explicit LinkIndex(size_t expected = 0) { links_.reserve(expected); }

  void Add(std::optional<std::string_view> link) {
    if (link && !Contains(link)) links_.emplace(*link);
  }

  bool Contains(std::optional<std::string_view> link) const { return link && links_.find(*link) != links_.end(); }

  // True when the row is to be appended: the Link is Null or not seen yet. A
  // new Link is remembered, so a later row with it is a duplicate.
  bool InsertIfNew(std::optional<std::string_view> link) {
    if (!link) return true;
    if (Contains(link)) return false;
    links_.emplace(*link);
    return true;
  }

  // Forgets a Link again: for a row that InsertIfNew let through but that
  // could not be stored, so a later row with the same Link is tried in turn.
  void Remove(std::optional<std::string_view> link) {
    if (!link) return;
    if (auto it = links_.find(*link); it != links_.end()) links_.erase(it);
  }

  size_t size() const { return links_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> links_;
};

// The positions in `update` of the rows the import appends, in order.
inline std::vector<size_t> RowsToAppend(const std::vector<std::optional<std::string>>& local,
                                        const std::vector<std::optional<std::string>>& update) {
  LinkIndex seen(local.size() + update.size());
  for (const auto& link : local) seen.Add(link);
  std::vector<size_t> out;
  for (size_t i = 0; i < update.size(); ++i) {
    if (seen.InsertIfNew(update[i])) out.push_back(i);
  }
  return out;
}

}  // namespace verdalune
