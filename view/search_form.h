// The Google custom-search form both viewing windows put into a blank page:
// a form that sends "q" and the partner fields to "/custom" on the search
// host. Lines end with CR LF.
#pragma once

#include <QString>

// The two windows hold the same text, save that the browser window's has one
// more line break before the closing body tag.
enum class SearchFormCopy { kDisplayWindow, kBrowserWindow };

// Built from the current program settings (search host, client identifier).
QString SearchFormTemplate(SearchFormCopy copy);

// The search site's home page: "http://" and the search host, no path.
QString SearchSiteHome();

// The address the search form submits for `text`: the same fields, the text
// encoded as UTF-8, which is what the form tells the site to decode.
QString SearchAddress(const QString& text);
