// Keyboard and screen-reader access for every window of the program, in one
// place: an application-wide filter that
// - gives every control without an accessible name one as it is first
//   shown: its caption, the caption of the label that names it, the heading
//   of a list's column, the hint a box shows while empty or its tool tip
//   (access-key marks taken out), or else its role ("Web document"), so a
//   screen reader can tell each one;
// - keeps Tab and Shift+Tab from being held by a web page: in a page they
//   move the focus on to the next or previous control of the window, as
//   they do everywhere else, instead of through the page's links;
// - lets Enter press the focused button outside dialogs, as Space does.
// Installing it again does nothing.
#pragma once

void InstallKeyboardAccess();
