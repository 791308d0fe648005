// The update import's duplicate test without the quadratic scan.
//
// The import appends an update row unless the dictionary already has a row
// with the same Link (exact, case-sensitive). Rows appended earlier in the same
// import count as part of the dictionary. The program used to find out by
// walking the local record set from its first row for every update row; a hash
// set of the Links seen so far gives the same answer for each row:
//
//   LinkIndex seen(local.RecordCount() + update.RecordCount());
//   for (each local row) seen.Add(local.Field("Link"));
//   db.Begin();
//   for (each update row)
//     if (seen.InsertIfNew(update.Field("Link"))) { AddNew ... Update; }
//   db.Commit();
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

  void Add(const std::optional<std::string>& link) {
    if (link) links_.insert(*link);
  }

  bool Contains(const std::optional<std::string>& link) const {
    return link && links_.find(std::string_view(*link)) != links_.end();
  }

  // True when the row is to be appended: the Link is Null or not seen yet. A
  // new Link is remembered, so a later row with it is a duplicate.
  bool InsertIfNew(const std::optional<std::string>& link) {
    if (!link) return true;
    return links_.insert(*link).second;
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
