// The program's windows as one collection.
#pragma once

class Platform;

// Closes every loaded window, hidden ones too (each runs its close handler),
// then ends the process at once (Platform::EndProcess): nothing after the
// call runs. A close handler that calls it again ends the process from the
// inner call.
void UnloadAllForms(Platform& platform);
