#include "outreach/modTellAFriend.h"

#include <QUrl>

#include "base/platform.h"
#include "base/program.h"
#include "base/text.h"
#include "outreach/modHelp.h"

QString ReferName;
QString ReferEmail;
QString ReferMessage;
QString ReferFriendName;
QString ReferFriendEmail;
QString ReferAddress;

namespace {

bool Missing(const QString& value, const char* placeholder) {
  const QString trimmed = TrimSpaces(value);
  return trimmed.isEmpty() || trimmed == QLatin1String(placeholder);
}

// A query value in the form the maker's page decodes back to the same text:
// everything but letters, digits and "-._~" percent-encoded from UTF-8, so an
// "&", "#", "%", "+", blank or line break inside a name cannot end the value,
// the query or change what it says.
QString QueryValue(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

QString ReferralAddress() {
  const QString& home_page = ProgramSettings().home_page;
  return home_page + "/ferro-refer-a-friend.php" + "?" +  //
         "taf1=" + QueryValue(ReferName) +                 //
         "&taf2=" + QueryValue(ReferEmail) +               //
         "&taf3=" + QueryValue(ReferMessage) +             //
         "&taf4=" + QueryValue(ReferFriendName) +          //
         "&taf5=" + QueryValue(ReferFriendEmail) +         //
         "&taf6=" + QueryValue(home_page + "/verdalune/");
}

}  // namespace

void ShowReferralMessage(Platform& platform, const QString& text) {
  platform.ShowMessage(text, MessageIcon::kStop, MessageButtons::kOk, kAppTitle);
}

void SendReferral(Platform& platform) {
  if (Missing(ReferName, kNamePlaceholder)) {
    ShowReferralMessage(platform, "Please Enter Your Name");
    return;
  }
  if (Missing(ReferMessage, kMessagePlaceholder)) {
    ShowReferralMessage(platform, "Please Enter Your Message");
    return;
  }
  if (Missing(ReferFriendName, kFriendNamePlaceholder)) {
    ShowReferralMessage(platform, "Please Enter Your Friend's Name");
    return;
  }
  ReferAddress = ReferralAddress();
  OpenReferralAddress(platform);
}

void OpenReferralAddress(Platform& platform) { OpenInBrowser(platform, ReferAddress); }
