// Refer-a-friend: the values the exit screen's form hands over, and the
// address on the maker's web site that carries them to the friend.
#pragma once

#include <QString>

class Platform;

// The text each field of the form shows while it is empty; a value equal to
// it counts as not filled in.
inline constexpr char kNamePlaceholder[] = "Your Name";
inline constexpr char kEmailPlaceholder[] = "Your Email Address";
inline constexpr char kMessagePlaceholder[] = "Your Message";
inline constexpr char kFriendNamePlaceholder[] = "Friend's Name";
inline constexpr char kFriendEmailPlaceholder[] = "Friend's Email Address";

// Program-wide, set by the form's Refer button (each the field's text trimmed
// of blanks) and read by SendReferral; they live until the process ends.
extern QString ReferName;
extern QString ReferEmail;
extern QString ReferMessage;
extern QString ReferFriendName;
extern QString ReferFriendEmail;
// The refer-a-friend address SendReferral built last.
extern QString ReferAddress;

// Every message of the form: the stop icon, an OK button, the program's title.
void ShowReferralMessage(Platform& platform, const QString& text);

// Reports the first value that is missing (the name, the message, the
// friend's name, in that order) and stops; otherwise builds ReferAddress and
// opens it. The e-mail values are the Refer button's to check.
void SendReferral(Platform& platform);

// Opens ReferAddress in the default browser; a failed open goes unnoticed.
void OpenReferralAddress(Platform& platform);
