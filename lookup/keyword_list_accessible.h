// What a screen reader learns of the keyword list: a list whose items are its
// rows, each named by its text and marked selected and focused as on screen.
// The toolkit knows this only of its own item views. An item is made when a
// reader first asks for its row, so a list of a million terms costs nothing
// until then; the items made are forgotten whenever the list is refilled.
#pragma once

class KeywordListView;

// Lets the toolkit make the list's accessible interface; the first call does.
void InstallKeywordListAccessibility();

// Drops the items made for `view`'s rows, after its rows changed places.
void ForgetKeywordListItems(const KeywordListView* view);
