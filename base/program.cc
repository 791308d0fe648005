/*
 * Holds the program's shared values; both functions return references, so an assignment through
 * them is seen by later callers.
 */
#include "base/program.h"

#include <QCoreApplication>

int ConnectionState = 0;
QString PageToShow;

// Call first once the application object exists: applicationDirPath needs it.
QString& ProgramFolder() {
  static QString folder = QCoreApplication::applicationDirPath();
  return folder;
}

Settings& ProgramSettings() {
  static Settings settings{
      .home_page = VERDALUNE_HOME_PAGE,
      .help_site = VERDALUNE_HELP_SITE,
      .google_host = VERDALUNE_GOOGLE_HOST,
      .search_client = VERDALUNE_SEARCH_CLIENT,
  };
  return settings;
}
