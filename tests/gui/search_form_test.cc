// The address of a web search for a text: the text reaches the search site
// exactly, with the form's fields.
#include <gtest/gtest.h>

#include "base/program.h"
#include "tests/gui/local_http_server.h"
#include "view/search_form.h"

namespace {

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
