// The import's set of Links, grown from its smallest table past many
// doublings: every Link added is found, byte for byte, and nothing else is.
#include "link_index.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LinkIndex, FindsEveryLinkAddedAndNoOtherAcrossGrowth) {
  verdalune::LinkIndex seen;
  std::vector<std::string> links = {"", "https://a/x", std::string("nul\0inside", 10), std::string(300, 'l')};
  for (int i = 0; i < 5000; ++i) links.push_back("https://a/term/" + std::to_string(i));
  for (const std::string& link : links) {
    const verdalune::LinkIndex::Place place = seen.Find(link);
    ASSERT_FALSE(place.found) << link;
    seen.Insert(place, link);
  }
  seen.Add(links[7]);  // there already
  seen.Add(std::nullopt);
  EXPECT_EQ(seen.size(), links.size());
  for (const std::string& link : links) EXPECT_TRUE(seen.Contains(link)) << link;
  for (const std::string& other : {std::string("nul"), std::string("https://a/X"), std::string("https://a/term/50000"),
                                   std::string(299, 'l'), std::string("https://a/term/1 ")})
    EXPECT_FALSE(seen.Contains(other)) << other;
  EXPECT_FALSE(seen.Contains(std::nullopt));
}

}  // namespace
