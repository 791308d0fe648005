// The one reading of a text as a web address: whether it is an address or
// words, and the web page it opens.
#include "web_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/web_address_cases.h"

namespace {

using verdalune::NamesAnAddress;
using verdalune::TermPageAddress;
using verdalune::WebPageAddress;

TEST(WebAddress, LinksShowTheirPageAWebSearchOrNothing) {
  const std::string site = "en.wikipedia.org";
  for (const LinkCase& c : LinkCases()) {
    const std::string link = OnSite(c.link, site);
    SCOPED_TRACE(link);
    EXPECT_EQ(NamesAnAddress(link), c.shows != LinkShows::kSearch);
    EXPECT_EQ(TermPageAddress(link),
              c.shows == LinkShows::kPage ? std::optional<std::string>(OnSite(c.page, site)) : std::nullopt);
  }
}

// What an address (a Link, or what is typed into the browser window's
// address box) opens: its host and port as browsers take them.
TEST(WebAddress, AnAddressOpensAWebPageWithAHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"lavender", "http://lavender"},  // words are an address here: a host of the local network
      {"localhost:8080/x", "http://localhost:8080/x"},
      {"en.wikipedia.org:80", "http://en.wikipedia.org:80"},
      {"https://a.example:/x", "https://a.example:/x"},
      {"http://user:pw@a.example/", "http://user:pw@a.example/"},
      {"http://a.example./", "http://a.example./"},
      {"http://under_score.example/", "http://under_score.example/"},
      {"http://b\xc3\xbc" "cher.example/", "http://b\xc3\xbc" "cher.example/"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[2001:db8::ffff:1.2.3.4]/", "http://[2001:db8::ffff:1.2.3.4]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://./", nullptr},
      {"http://a-.example/", nullptr},
      {"http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example/", nullptr},  // 64
      {"http://ho~st/", nullptr},
      {"http://%65x.example/", nullptr},
      {"http://[1:2]/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[::1.2.3.256]/", nullptr},
      {"http://[::1]x/", nullptr},
      {"http://a.example:8x/", nullptr},
      {"about:blank", nullptr},
      {"//a.example/x", nullptr},
      {"", nullptr},
  };
  for (const auto& [address, page] : cases) {
    EXPECT_EQ(WebPageAddress(address), page ? std::optional<std::string>(page) : std::nullopt) << address;
  }
}

TEST(WebAddress, TypedTextIsAnAddressWithASchemeOrADottedSite) {
  const std::pair<const char*, bool> cases[] = {
      {"about:blank", true},    {"localhost:8080", true}, {"127.0.0.1:8080/x", true},
      {"www.example.com", true}, {"*Rose*", false},       {"tea tree", false},
      {"Lav", false},           {"about:", false},        {"", false},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(NamesAnAddress(text), address) << text;
}

}  // namespace
