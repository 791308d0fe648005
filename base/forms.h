// The program's windows as one collection.
#pragma once

class Platform;

// Closes every loaded window, hidden ones too (each runs its close handler),
// then ends the process at once (Platform::EndProcess): nothing after the
// call runs. A close handler that calls it again ends the process from the
// inner call.
void UnloadAllForms(Platform& platform);

// Deletes every window that is left, hidden ones too, with all they hold;
// no close handler runs. For the end of the event loop, before the
// application object goes: the web pages the windows hold must go before the
// web engine's profile, which goes with it.
void DeleteAllForms();
