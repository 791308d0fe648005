// Values the whole program shares, as plain program-wide variables.
#pragma once

#include <QString>

// The application title every message box carries.
inline constexpr char kAppTitle[] = "Verdalune";

// 1 when the system reported an internet connection as the main window
// loaded, else 0; set once per run by CheckConnection. Readers test for 1.
extern int ConnectionState;

// The address the display window's load step navigates to, then empties.
extern QString PageToShow;

// The folder the dictionary is looked for in: the executable's folder unless
// a test points it elsewhere.
QString& ProgramFolder();

// Addresses and identifiers of the sites the program works with. Build-time
// defaults; tests point them at local servers.
struct Settings {
  QString home_page;      // the maker's web site: scheme and host, no path, no trailing slash
  QString help_site;      // the maker's help site, the same form
  QString google_host;    // host (and port, if any) of the search site
  QString search_client;  // the search partner's client identifier
};
Settings& ProgramSettings();
