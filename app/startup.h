// What happens between launch and the main window appearing, and how the
// program ends.
#pragma once

class Platform;

// The start-up sequence: refuses a second running copy, runs the update
// reminder, then shows the display window, which creates and loads the main
// window first. Runs inside the event loop.
void StartUp(Platform& platform);
