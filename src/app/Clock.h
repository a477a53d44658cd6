#pragma once
#include <QtGlobal>

// The program's wall clock: the watch's time is set from it and the views date
// their notices by it. Tests fix "now" so the bytes of the time request and the
// notices shown are known in advance.
namespace Clock {

// Seconds since 1970-01-01 00:00:00 UTC.
qint64 nowSecsSinceEpoch();

// Fixes the value nowSecsSinceEpoch() returns; clearFixedNow() returns to the system clock.
void setFixedNow(qint64 secsSinceEpoch);
void clearFixedNow();

} // namespace Clock
