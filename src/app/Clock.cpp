/*
 * Returns the system time in seconds unless a fixed value has been set; that value stays in force
 * until clearFixedNow().
 */
#include "Clock.h"

#include <QDateTime>

namespace {
bool g_fixed = false;
qint64 g_fixedNow = 0;
} // namespace

qint64 Clock::nowSecsSinceEpoch()
{
    return g_fixed ? g_fixedNow : QDateTime::currentSecsSinceEpoch();
}

void Clock::setFixedNow(qint64 secsSinceEpoch)
{
    g_fixed = true;
    g_fixedNow = secsSinceEpoch;
}

void Clock::clearFixedNow()
{
    g_fixed = false;
}
