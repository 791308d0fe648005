/*
 * Stores the platform's yes-or-no connection answer in ConnectionState as 1 or 0.
 */
#include "app/connection_probe.h"

#include "base/platform.h"
#include "base/program.h"

void CheckConnection(Platform& platform) { ConnectionState = platform.IsConnected() ? 1 : 0; }
