/*
 * Holds one process-wide timing set, built on first use and shared by all callers.
 */
#include "DriverTiming.h"

DriverTiming& DriverTiming::current()
{
    static DriverTiming timing;
    return timing;
}
