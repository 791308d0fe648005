// Links and what the display window makes of them: the one table that the
// rule's own test, `verdalune-dict check`'s test and the display window's test
// all hold their code to, so the tool warns of exactly the Links the window
// shows no page for. "{site}" stands for a web site's host (and port).
#pragma once

#include <string>
#include <vector>

enum class LinkShows {
  kPage,     // the web page `page`
  kSearch,   // a web search for the Link's words
  kRefusal,  // nothing: not a web page's address
};

struct LinkCase {
  const char* link;
  LinkShows shows;
  const char* page = "";  // with kPage
};

inline const std::vector<LinkCase>& LinkCases() {
  static const std::vector<LinkCase> cases = {
      {"http://{site}/a", LinkShows::kPage, "http://{site}/a"},
      {"HTTP://{site}/b", LinkShows::kPage, "HTTP://{site}/b"},
      {" http://{site}/c\t", LinkShows::kPage, "http://{site}/c"},
      {"ht\ttp://{site}/d\n", LinkShows::kPage, "http://{site}/d"},
      {"{site}/wiki/Lavender", LinkShows::kPage, "http://{site}/wiki/Lavender"},
      {"{site}/wiki/Tea tree", LinkShows::kPage, "http://{site}/wiki/Tea tree"},
      {"http://{site}/?q=rose", LinkShows::kPage, "http://{site}/?q=rose"},
      {"javascript:alert(1)", LinkShows::kRefusal},
      {" JavaScript:x", LinkShows::kRefusal},
      {"data:text/html,<b>x</b>", LinkShows::kRefusal},
      {"file:///etc/passwd", LinkShows::kRefusal},
      {"mailto:a@example.org", LinkShows::kRefusal},
      {"httpx://{site}/f", LinkShows::kRefusal},
      {"http:{site}/g", LinkShows::kRefusal},
      {"http:///h", LinkShows::kRefusal},
      {"http://a@b@{site}/i", LinkShows::kRefusal},
      {"http://a..b/j", LinkShows::kRefusal},
      {"-a.example/k", LinkShows::kRefusal},
      {"http://a b.example/l", LinkShows::kRefusal},
      {"http://a.example:65536/m", LinkShows::kRefusal},
      {"lavender", LinkShows::kSearch},
      {"St. John's Wort", LinkShows::kSearch},
      {"Rose: Damask", LinkShows::kSearch},
      {"1,8-Cineole", LinkShows::kSearch},
      {"/etc/passwd.conf", LinkShows::kSearch},
  };
  return cases;
}

// `text` with every "{site}" replaced by `site`.
inline std::string OnSite(std::string text, const std::string& site) {
  for (size_t at = text.find("{site}"); at != std::string::npos; at = text.find("{site}", at + site.size()))
    text.replace(at, 6, site);
  return text;
}
