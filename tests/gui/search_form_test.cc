// What the display window does with a text it is sent to: a web address is
// loaded as it is, anything else is searched for, with the text reaching the
// search site exactly.
#include <gtest/gtest.h>

#include "base/program.h"
#include "tests/gui/local_http_server.h"
#include "view/search_form.h"

namespace {

TEST(SearchForm, OnlyTextsWithASchemeOrADotAreAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"http://www.example.com", true}, {"about:blank", true}, {"www.example.com/rose", true},
      {"127.0.0.1:8080/x", true},       {"lavender", false},   {"Rose Otto", false},
      {"tea tree", false},              {"*Rose*", false},     {"1,8-Cineole", false},
      {"", false},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(IsWebAddress(text), address) << text;
}

TEST(SearchForm, SearchAddressCarriesTheTextExactlyAndTheFormsFields) {
  for (const char* text : {"lavender", "a&b=c+d%20e#f", "néroli 薰衣草", "  spaced  ", ""}) {
    const QString address = SearchAddress(QString::fromUtf8(text));
    ASSERT_TRUE(address.startsWith(SearchSiteHome() + "/custom?")) << address.toStdString();
    const QString target = address.mid(SearchSiteHome().size());
    EXPECT_EQ(FormValue(target, "q"), QString::fromUtf8(text));
    EXPECT_EQ(FormValue(target, "sa"), "Search");
    EXPECT_EQ(FormValue(target, "client"), ProgramSettings().search_client);
    EXPECT_EQ(FormValue(target, "oe"), "UTF-8");
    EXPECT_EQ(FormValue(target, "hl"), "en");
  }
}

}  // namespace
