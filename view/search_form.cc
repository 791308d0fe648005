#include "view/search_form.h"

#include "app/program.h"

QString SearchFormTemplate(SearchFormCopy copy) {
  const QString site = ("http://" + ProgramSettings().google_host).toHtmlEscaped();
  const QString client = ProgramSettings().search_client.toHtmlEscaped();
  const QString lines[] = {
      "<HTML><BODY>",
      "<!-- Search Google -->",
      "<center>",
      "<FORM method=\"get\" action=\"" + site + "/custom\" target=\"_top\">",
      "<TABLE bgcolor=\"#ffffff\"><tr><td nowrap=\"nowrap\" valign=\"top\" align=\"left\" height=\"32\">",
      "<A HREF=\"" + site + "/\"><IMG SRC=\"" + site +
          "/logos/Logo_25wht.gif\" border=\"0\" ALT=\"Google\" align=\"middle\"></A>",
      "<INPUT TYPE=\"text\" name=\"q\" size=\"31\" maxlength=\"255\" value=\"\">",
      "<INPUT type=\"submit\" name=\"sa\" VALUE=\"Search\">",
      "<INPUT type=\"hidden\" name=\"client\" value=\"" + client + "\">",
      "<INPUT type=\"hidden\" name=\"forid\" value=\"1\">",
      "<INPUT type=\"hidden\" name=\"ie\" value=\"ISO-8859-1\">",
      "<INPUT type=\"hidden\" name=\"oe\" value=\"ISO-8859-1\">",
      "<INPUT type=\"hidden\" name=\"cof\" value=\"GALT:#008000;GL:1;DIV:#336699;VLC:663399;AH:center;BGC:FFFFFF;"
      "LBGC:336699;ALC:0000FF;LC:0000FF;T:000000;GFNT:0000FF;GIMP:0000FF;FORID:1;\">",
      "<INPUT type=\"hidden\" name=\"hl\" value=\"en\">",
      "</td></tr></TABLE>",
      "</FORM>",
      "</center>",
      "<!-- Search Google -->",
      "</BODY></HTML>",
  };
  QString html;
  for (const QString& line : lines) {
    if (copy == SearchFormCopy::kBrowserWindow && line.startsWith(u"</BODY>")) html += "\r\n";
    html += line + "\r\n";
  }
  return html;
}
