// Compiled with the windows' include paths only: they reach the watch through
// the devices controller and take the time from the core, so a header of the
// serial layer must not be found and this file must never compile.
#include "SysModCup.h"
