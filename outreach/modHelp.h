// The maker's web pages, each opened in the desktop's default browser by a
// procedure of its own, and the operation that hands an address over.
#pragma once

#include <QString>

class Platform;

// Hands `address` to the desktop's default browser. Whether a browser took
// it is not known and not reported.
void OpenInBrowser(Platform& platform, const QString& address);

// Each opens one fixed page: the maker's home page, or a path on the maker's
// web site or help site.
void OpenHomePage(Platform& platform);
void OpenOnlineHelp(Platform& platform);
void OpenDownloadPage(Platform& platform);
void OpenSoftwaresPage(Platform& platform);
void OpenDonatePage(Platform& platform);
void OpenFullBrandPage(Platform& platform);
void OpenCoBrandPage(Platform& platform);
