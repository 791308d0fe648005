// File > Update: the user picks an update file, its new terms are appended to
// the dictionary (verdalune::UpdateImport), the progress window runs, and a
// message says how it went. The import runs off the user-interface thread;
// the windows repaint meanwhile and take no input. The keyword list is
// repainted, not refilled: the new terms show once it is next filled from the
// dictionary.
#pragma once

class KeywordPanel;
class Platform;
class QWidget;

// The main window's mnuUpdate_Click; `dialog_parent` owns the file dialog.
void RunUpdateMenu(Platform& platform, QWidget* dialog_parent, KeywordPanel& panel);
