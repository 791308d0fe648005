// The connectivity probe the main window runs once as it loads.
#pragma once

class Platform;

// Sets ConnectionState from the system's connection query. Traps nothing.
void CheckConnection(Platform& platform);
