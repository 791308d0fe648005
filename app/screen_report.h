// What a person would see, written down for the end-to-end test: with
// VERDALUNE_SCREEN_REPORT=FILE set, the program appends one line to FILE for
// each of these, as it happens:
//   window <title> [<object name>]       a top-level window is shown (the
//                                        class name where it has no name)
//   message <title>: <text>              a message box is shown (line breaks as " / ")
//   menus <menu>: <entry>, ... | ...     the main window's menu bar, when shown
//   keywords <count>: <item> | ...       the keyword list changed (its first 50 items)
//   search <text>                        the search box's text changed
//   focus <object name>                  the keyboard focus moved to a control
// Without the variable nothing of this runs.
#pragma once

void WatchScreenForReport();
