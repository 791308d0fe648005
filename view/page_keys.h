// The keys readers expect of a window that shows web pages, for the page view
// of an embedded browser. They act wherever the focus is in the window that
// holds the browser (the display window, the browser window):
// - Ctrl+F opens the find line above the page, in the place of the notice
//   line: what is typed there is found in the page as it is typed; Enter or
//   F3 goes on to the next place, Shift+Enter or Shift+F3 back to the one
//   before; Esc closes the line and takes the focus back to the page;
// - Ctrl+plus, Ctrl+minus and Ctrl+0, and Ctrl with the mouse wheel, zoom
//   the page in, out and back to its own size, for every page the view shows
//   from then on;
// - Alt+Left and Alt+Right go back and forward.
#pragma once

class QBoxLayout;
class QWebEngineView;

// Puts the (closed) find line into `layout` at `place` and gives the window
// that will hold `view` the keys.
void AddPageKeys(QWebEngineView* view, QBoxLayout* layout, int place);
