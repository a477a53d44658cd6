#pragma once
// What every benchmark measures of its own process.

#include <sys/resource.h>

namespace Bench {

// User plus system time of this process so far.
inline double cpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The largest resident set this process has had, in KiB.
inline long peakRssKb()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 115200 baud, 8N1: ten bits a byte.
constexpr double kWireBytesPerSecond = 11520.0;

} // namespace Bench
