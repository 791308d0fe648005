/*
 * Builds a search request in two shapes from the same fields: an HTML form to put into a page, and
 * the address with the fields already in its query. Each function writes out its own list of
 * fields, so a change to one list must be made in the other too. The program settings are read
 * afresh on each call.
 */
#include "view/search_form.h"

#include <QUrl>
#include <utility>

#include "base/program.h"

namespace {

// Goes into the form's quoted attribute unescaped, so it must hold no double quote or ampersand.
constexpr char kLookAndFeel[] =
    "GALT:#008000;GL:1;DIV:#336699;VLC:663399;AH:center;BGC:FFFFFF;LBGC:336699;ALC:0000FF;LC:0000FF;T:000000;"
    "GFNT:0000FF;GIMP:0000FF;FORID:1;";

// The page sends what the user typed as UTF-8 whatever the page it was put
// into, and says so, so the site decodes the very text that was typed (with
// ISO-8859-1 declared, any letter beyond ASCII arrived garbled).
constexpr char kCharset[] = "UTF-8";

}  // namespace

QString SearchSiteHome() { return "http://" + ProgramSettings().google_host; }

QString SearchFormTemplate(SearchFormCopy copy) {
  // Escaped since both settings land inside double-quoted attributes, which a quote in them would
  // otherwise end early.
  const QString site = SearchSiteHome().toHtmlEscaped();
  const QString client = ProgramSettings().search_client.toHtmlEscaped();
  const QString charset = kCharset;
  const QString lines[] = {
      "<HTML><BODY>",
      "<!-- Search Google -->",
      "<center>",
      "<FORM method=\"get\" action=\"" + site + "/custom\" target=\"_top\" accept-charset=\"" + charset + "\">",
      "<TABLE bgcolor=\"#ffffff\"><tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">",
      "<A HREF=\"" + site + "/\"><IMG SRC=\"" + site +
          "/logos/Logo_25wht.gif\" border=\"0\" ALT=\"Google\" align=\"middle\"></A>",
      "<INPUT TYPE=\"text\" name=\"q\" size=\"31\" maxlength=\"255\" value=\"\">",
      "<INPUT type=\"submit\" name=\"sa\" VALUE=\"Search\">",
      "<INPUT type=\"hidden\" name=\"client\" value=\"" + client + "\">",
      "<INPUT type=\"hidden\" name=\"forid\" value=\"1\">",
      "<INPUT type=\"hidden\" name=\"ie\" value=\"" + charset + "\">",
      "<INPUT type=\"hidden\" name=\"oe\" value=\"" + charset + "\">",
      "<INPUT type=\"hidden\" name=\"cof\" value=\"" + QString(kLookAndFeel) + "\">",
      "<INPUT type=\"hidden\" name=\"hl\" value=\"en\">",
      "</td></tr></TABLE>",
      "</FORM>",
      "</center>",
      "<!-- Search Google -->",
      "</BODY></HTML>",
  };
  QString html;
  for (const QString& line : lines) {
    // Only the last entry starts with this tag, so the browser window's copy gets one empty line
    // just before it.
    if (copy == SearchFormCopy::kBrowserWindow && line.startsWith(u"</BODY>")) html += "\r\n";
    html += line + "\r\n";
  }
  return html;
}

QString SearchAddress(const QString& text) {
  // "sa" is the submit button, which a form sends along only when that button is clicked.
  const std::pair<const char*, QString> fields[] = {
      {"q", text},         {"sa", "Search"}, {"client", ProgramSettings().search_client},
      {"forid", "1"},      {"ie", kCharset}, {"oe", kCharset},
      {"cof", kLookAndFeel}, {"hl", "en"},
  };
  QString query;
  for (const auto& [name, value] : fields) {
    if (!query.isEmpty()) query += '&';
    // Encoding the value keeps its own separators out of the query: "a&b" becomes "a%26b", and "é"
    // becomes "%C3%A9". The result is plain ASCII, so reading it as Latin-1 loses nothing.
    query += QString(name) + '=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  return SearchSiteHome() + "/custom?" + query;
}
