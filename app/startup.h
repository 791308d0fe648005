// What happens between launch and the main window appearing.
#pragma once

class Platform;

// The start-up sequence: refuses a second running copy, runs the update
// reminder, creates and loads the main window, then shows its display window
// and the main window, with the focus in the search box. Runs inside the
// event loop.
void StartUp(Platform& platform);
