/*
 * Joins one of two configured base addresses, home_page or help_site, with a fixed path and passes
 * the result to OpenInBrowser, the single point that calls the platform.
 */
#include "outreach/modHelp.h"

#include "base/platform.h"
#include "base/program.h"

void OpenInBrowser(Platform& platform, const QString& address) { platform.OpenInDefaultBrowser(address); }

void OpenHomePage(Platform& platform) { OpenInBrowser(platform, ProgramSettings().home_page); }

void OpenOnlineHelp(Platform& platform) {
  // The path brings its own leading slash, so a home_page ending in one would double it.
  OpenInBrowser(platform, ProgramSettings().home_page + "/verdalune/verdalune-help.html");
}

void OpenDownloadPage(Platform& platform) {
  OpenInBrowser(platform, ProgramSettings().home_page + "/verdalune/download-verdalune.html");
}

void OpenSoftwaresPage(Platform& platform) {
  OpenInBrowser(platform, ProgramSettings().home_page + "/hollowmeresoftwares");
}

// This page and the two branding pages hang off help_site, not home_page.
void OpenDonatePage(Platform& platform) { OpenInBrowser(platform, ProgramSettings().help_site + "/donate.html"); }

void OpenFullBrandPage(Platform& platform) {
  OpenInBrowser(platform, ProgramSettings().help_site + "/fully-branded.html");
}

void OpenCoBrandPage(Platform& platform) { OpenInBrowser(platform, ProgramSettings().help_site + "/co-brand.html"); }
