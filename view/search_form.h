// The Google custom-search form both viewing windows put into a blank page:
// a form that sends "q" and the partner fields to "/custom" on the search
// host. Lines end with CR LF.
#pragma once

#include <QString>

// Built from the current program settings (search host, client identifier).
QString SearchFormTemplate();
