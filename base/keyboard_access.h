// Keyboard and screen-reader access for every window of the program, in one
// place: an application-wide filter that
// - gives every control without an accessible name one as it is first
//   shown: its caption, the caption of the label that names it (a combo
//   box's line takes its box's), the heading of a list's column, the hint a
//   box shows while empty or its tool tip (access-key marks taken out), or
//   else its role ("Web document"), so a screen reader can tell each one;
// - keeps Tab within the window that holds the focus: in a window with child
//   windows (the main window) Tab walks its own controls and passes over the
//   child windows, entering a group of options at the one chosen, and in a
//   child window it stays in that child (as Qt does there); a web page takes Tab through its links and fields and hands the
//   focus on past its last one;
// - moves the focus between such a window's own controls and the child
//   window in front with F6 (or Shift+F6), to where it last was on each side;
// - lets Enter press the focused button outside dialogs, as Space does;
// - tells screen readers that a top-level window built from a plain widget
//   (the exit screen) is a window.
// Installing it again does nothing.
#pragma once

void InstallKeyboardAccess();
