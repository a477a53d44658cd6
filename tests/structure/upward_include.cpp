// Compiled with the serial layer's include paths only: a header of the devices
// layer above must not be found, so this file must never compile.
#include "DevicesController.h"
