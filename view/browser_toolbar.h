// The six navigation buttons both toolbars carry, and what each does to a
// browser.
#pragma once

#include <QString>
#include <functional>

class QToolBar;
class WebBrowser;

// Adds Back, Forward, Stop, Refresh, Home and Search, in that order. Each
// button's key is its action's object name and its tool tip; a click calls
// `clicked` with the key.
void AddBrowserButtons(QToolBar* toolbar, std::function<void(const QString& key)> clicked);

// Applies the button with this key to `browser`: the key is compared exactly
// with "Back", "Forward", "Refresh", "Home", "Search" and "Stop", in that
// order; any other key does nothing.
void ApplyBrowserButton(WebBrowser& browser, const QString& key);
