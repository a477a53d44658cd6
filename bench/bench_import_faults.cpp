// An import repeated again and again, each time with one fault drawn at random
// (a seeded generator, so a run can be repeated): the devices controller finds
// the emulated TessorBrio, the import runs into its fault (or none) and ends;
// then the watch goes and the next one comes. After each run the program's
// resident memory (now and at its peak) and its open file descriptors are
// printed: a leak of objects, files or ports shows as a climb.
//
//   bench_import_faults [--runs N] [--seed S]
//
// Runs with the tests' helpers (emulator, stand-in service over HTTPS) and the
// waits of the end-to-end tests; the protocol waits keep their values.

#include "ActionsEnum.h"
#include "BenchSupport.h"
#include "DataSets.h"
#include "FirmwareSession.h"
#include "Globals.h"
#include "TimingProfile.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cstdio>
#include <random>

namespace {

using A = ActionsEnum;
using Bench::statusKb;

struct Fault
{
    const char* name;
    QStringList knobs;     // emulator knobs
    QString servicePath;   // a 500 from the service on this path, once
};

QList<Fault> faults()
{
    return {
        {"none", {}, {}},
        {"silent session", {"silence=session:1"}, {}},
        {"silent daily count", {"silence=dailycount:1"}, {}},
        {"garbled list", {"bad-xor=list:1"}, {}},
        {"late summary", {"delay=summary:600:1"}, {}},
        {"overdue laps", {"delay=laps:2700:1"}, {}},
        {"wrong point count", {"count=points:1"}, {}},
        {"silent track count", {"silence=gpsinfo:1"}, {}},
        {"unplugged at the points", {"unplug-at=points:2"}, {}},
        {"unplugged at a removal", {"unplug-at=removeactivity:2"}, {}},
        {"silent removal", {"silence=removeactivity:1"}, {}},
        {"bytes one by one", {"split-bytes"}, {}},
        {"noise", {"noise=6"}, {}},
        {"service refuses an upload", {}, QStringLiteral("/v20161123/runApp/activity")},
        {"service refuses daily data", {}, QStringLiteral("/v20150615/fit/10001/vela/activity")},
    };
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

int main(int argc, char** argv)
{
    Globals::setProgramPath(argv[0]);
    int runs = 50;
    unsigned seed = 13;
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--runs"))
            runs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--seed"))
            seed = args.at(i + 1).toUInt();
    }

    // Globals makes the application, as in the program.
    FirmwareSession::setUpProgram(true);
    FirmwareSession::useDemoAccount();
    // A template of its own: the default one holds the application name, which has a slash.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-import-faults-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_import_faults: no temporary folder\n");
        return 2;
    }
    const QString generated = dir.filePath(QStringLiteral("base.json"));
    const QString dataSet = dir.filePath(QStringLiteral("data-set.json"));
    if (!DataSets::generate(generated, 3, 30) || !FirmwareSession::sharedService()) {
        std::fprintf(stderr, "bench_import_faults: no data set or no service\n");
        return 2;
    }
    const QJsonObject base = DataSets::load(generated);
    const QList<Fault> pool = faults();
    std::mt19937 random(seed);

    std::printf("seed %u, %d runs; memory in KiB\n", seed, runs);
    std::printf("%4s  %-28s %-7s %5s  %8s %8s %4s\n", "run", "fault", "result", "taken", "rss_kb", "peak_kb", "fds");
    QList<int> fds;
    QList<long> rss;
    QList<long> peaks;
    for (int run = 1; run <= runs; ++run) {
        const Fault& fault = pool.at(int(std::uniform_int_distribution<int>(0, int(pool.size()) - 1)(random)));
        QList<qint32> starts;
        DataSets::writeShifted(base, run * 7 * 86400, dataSet, &starts);
        QString result = QStringLiteral("-");
        int taken = -1;
        {
            FirmwareSession s;
            s.startService();
            QStringList arguments{"--identity", "brio,1.02.05,BENCH1", "--dataset", dataSet};
            for (const QString& knob : fault.knobs)
                arguments << "--fault" << knob;
            if (s.startWatch(arguments)) {
                s.startControllers();
                if (s.findWatch()) {
                    if (!fault.servicePath.isEmpty())
                        s.service->setFaults(QJsonArray{QJsonObject{{"path", fault.servicePath}, {"status", 500}, {"times", 1}}});
                    const int from = s.views.size();
                    s.ask(A::ActionSyncData);
                    const int at = s.waitForView({A::ActionSyncDataSucceeded, A::ActionSyncDataFailed}, from, 60000);
                    if (at >= 0) {
                        result = s.views.at(at).action == A::ActionSyncDataSucceeded ? QStringLiteral("ok") : QStringLiteral("failed");
                        taken = s.views.at(at).added;
                    } else {
                        result = QStringLiteral("hang");
                    }
                } else {
                    result = QStringLiteral("no watch");
                }
            }
        }
        // What the finished run left behind: deleted objects go at the next turn of the loop.
        FirmwareSession::idle(50);
        const long now = statusKb("VmRSS:");
        const long peak = statusKb("VmHWM:");
        const int open = openDescriptors();
        fds << open;
        rss << now;
        peaks << peak;
        std::printf("%4d  %-28s %-7s %5d  %8ld %8ld %4d\n", run, fault.name, qPrintable(result), taken, now, peak, open);
        std::fflush(stdout);
    }
    FirmwareSession::stopSharedService();

    // Flat: after the first ten runs (caches, the TLS session, lazily made objects) nothing climbs.
    const int warm = qMin(10, runs - 1);
    const long rssGrowth = rss.last() - rss.at(warm);
    const long peakGrowth = peaks.last() - peaks.at(warm);
    const int fdGrowth = fds.last() - fds.at(warm);
    std::printf("after run %d: rss %+ld KiB, peak %+ld KiB, descriptors %+d over the remaining %d runs\n", warm + 1,
                rssGrowth, peakGrowth, fdGrowth, runs - warm - 1);
    return fdGrowth > 0 ? 1 : 0;
}
