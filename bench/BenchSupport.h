#pragma once
// What every benchmark measures of its own process.

#include <QByteArray>
#include <QFile>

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

// A figure of /proc/self/status in KiB: "VmRSS:" (resident now) or "VmHWM:" (its
// peak). The kernel keeps VmHWM exact, where getrusage's peak may lag behind the
// figure now; 0 when unreadable.
inline long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// Starts a new peak: VmHWM falls to the resident size now (Linux 4.0 and later).
inline bool resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// 115200 baud, 8N1: ten bits a byte.
constexpr double kWireBytesPerSecond = 11520.0;

} // namespace Bench
