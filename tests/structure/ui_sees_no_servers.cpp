// Compiled with the windows' include paths only: they reach the services
// through the controllers' bus, so a header of the servers layer must not be
// found and this file must never compile.
#include "BaseServer.h"
