// The fault matrix: every fault the watch emulator can inject, at every step of
// identifying a watch, importing its data, updating its firmware and updating a
// band, through the real devices and servers controllers, drivers and protocol
// modules, against the emulator on a pseudo-terminal and the stand-in service
// over HTTPS. Each cell must end in its outcome (FaultMatrix.h) and keep the
// promises users rely on: no hang, no crash, no activity deleted from the watch
// before the service answered 200 or 409 for it, no update reported done that
// the watch does not hold. The table is printed at the end.
//
// The cells run in worker processes (this program again, test function
// runCells), each with its own settings and work folder, taking cells from a
// shared list; a worker that dies leaves its cell without a result, which is a
// crash. CI runs the cells marked ci (every step and every fault at least
// once); QUORVA_FAULT_MATRIX=full runs all of them (scripts/fault-matrix.sh).
// QUORVA_FAULT_MATRIX_ONLY=text runs the cells whose name holds the text;
// QUORVA_FAULT_MATRIX_WORKERS sets how many processes share the work,
// QUORVA_FAULT_MATRIX_KEEP keeps their folders, QUORVA_FAULT_MATRIX_DETAILS lists
// every cell with what it saw.

#include "DataSets.h"
#include "DriverSession.h"
#include "FaultMatrix.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "ModelTable.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace FaultMatrix;
using A = ActionsEnum;

namespace {

const char* const kClaimsVar = "QUORVA_FAULT_MATRIX_CLAIMS";
const char* const kCellsVar = "QUORVA_FAULT_MATRIX_CELLS";

struct Result
{
    QString observed;
    QStringList broken; // promises the cell broke
    QString detail;
    qint64 ms = 0;

    bool pass(const Cell& cell) const { return broken.isEmpty() && observed == cell.expected; }
};

// ---- what a cell needs ------------------------------------------------------

QStringList emulatorArguments(const Cell& cell, const QStringList& usual)
{
    QStringList arguments = cell.watch.isEmpty() ? usual : cell.watch;
    for (int i = 0; i < cell.knobs.size(); ++i) {
        if (cell.knobs.at(i).startsWith(QLatin1String("--"))) {
            arguments << cell.knobs.at(i) << cell.knobs.value(i + 1);
            ++i;
        } else {
            arguments << QStringLiteral("--fault") << cell.knobs.at(i);
        }
    }
    return arguments;
}

// The end of an operation as the windows see it: the first of the actions after `from`.
int endAction(const FirmwareSession& s, int from, const QList<int>& actions, int timeoutMs)
{
    const int at = s.waitForView(actions, from, timeoutMs);
    return at < 0 ? 0 : s.views.at(at).action;
}

int viewsSince(const FirmwareSession& s, int from, int action)
{
    int n = 0;
    for (int i = from; i < s.views.size(); ++i)
        n += s.views.at(i).action == action ? 1 : 0;
    return n;
}

qint64 framesReceived(WatchEmulator& emulator)
{
    return emulator.dumpJson().value("counters").toObject().value("framesReceived").toVariant().toLongLong();
}

QByteArray base64Of(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// The watch was told nothing more after the operation ended (an offer waits for
// the user, the end of the road ends everything).
void checkQuiet(FirmwareSession& s, Result& r)
{
    const qint64 before = framesReceived(s.emulator);
    FirmwareSession::idle(600);
    if (framesReceived(s.emulator) != before)
        r.broken << QStringLiteral("the watch was still written to after the end");
}

class Worker
{
public:
    explicit Worker(const QString& folder) : dir(folder) {}

    bool setUp()
    {
        TimingProfile& t = TimingProfile::current();
        // Before Globals exists: its search timer takes the interval at its creation.
        t.deviceSearchInterval = 300;
        FirmwareSession::setUpProgram(true);
        t.bandStartDelay = 100;
        t.velaPeerAck = 800;
        t.velaXPeerAck = 800;
        t.bandBootloaderReady = 500;
        t.bandTransferRestart = 200;
        t.rcpDailyReplyWait = MatrixWaits::dailyReply;
        t.rcpTrackInfoReplyWait = MatrixWaits::trackInfoReply;
        FirmwareSession::useDemoAccount();
        // The user pressed the button: no automatic check.
        Globals::instance()->autoFirmwareCheck = false;
        const QString generated = QDir(dir).filePath(QStringLiteral("three-activities.json"));
        if (!DataSets::generate(generated, 3, 30))
            return false;
        baseData = DataSets::load(generated);
        return baseData.value("activities").toArray().size() == 3 && FirmwareSession::sharedService() != nullptr;
    }

    // The data set of the next import: the same activities a week later than
    // the last, so the service takes them as new.
    bool nextDataSet()
    {
        dataSet = QDir(dir).filePath(QStringLiteral("data-set.json"));
        return DataSets::writeShifted(baseData, ++imports * 7 * 86400, dataSet, &startTimes);
    }

    Result run(const Cell& cell)
    {
        Globals* g = Globals::instance();
        g->loggedIn = false;
        g->deviceCheckDone = false;
        g->currentDeviceType = 0;
        QFile::remove(g->velaXFirmwarePath);
        QElapsedTimer clock;
        clock.start();
        Result r;
        switch (cell.op) {
        case Operation::Identify: r = identify(cell); break;
        case Operation::Import: r = import(cell); break;
        case Operation::Update: r = update(cell); break;
        case Operation::BandUpdate: r = bandUpdate(cell); break;
        }
        BusTrace::setSink({});
        r.ms = clock.elapsed();
        return r;
    }

private:
    QString tracePath() const { return QDir(dir).filePath(QStringLiteral("trace.txt")); }

    static void serviceFault(FakeService* service, const QString& path, int status, bool prefix = false)
    {
        service->setFaults(QJsonArray{QJsonObject{{prefix ? "pathPrefix" : "path", path}, {"status", status},
                                                  {"text", "matrix"}, {"times", 1}}});
    }

    // ---- identify ---------------------------------------------------------------

    static QString identifyState(FirmwareSession& s, const QString& port, const LogSince& log)
    {
        DevicesController& devices = *s.devices;
        // Unplugged: the program must let the port go, whatever it was doing.
        if (!QFileInfo::exists(port)) {
            const bool settled = Globals::instance()->deviceCheckDone && devices.connectedDeviceCount() == 0
                                 && devices.bootloaderDeviceCount() == 0;
            return settled ? QStringLiteral("gone") : QString();
        }
        if (devices.connectedDeviceCount() == 1)
            return QStringLiteral("found");
        if (devices.bootloaderDeviceCount() == 1)
            return QStringLiteral("bootloader");
        if (log.messages("Info").contains(QStringLiteral("No known device answers on %1.").arg(port)))
            return QStringLiteral("parked");
        return QString();
    }

    Result identify(const Cell& cell)
    {
        Result r;
        FirmwareSession s;
        if (!s.startWatch(emulatorArguments(cell, {"--identity", cell.model + QStringLiteral(",1.02.05,MX0001")}))) {
            r.observed = QStringLiteral("no emulator");
            return r;
        }
        const QString port = s.emulator.portPath();
        LogSince log;
        log.mark();
        s.startControllers();
        if (cell.special == Special::UnplugAfterWatchProbe) {
            BusTrace::setSink([&s](const char* receiver, int controller, int action, QObject*) {
                if (controller == 2 && action == A::ActionDeviceNoAnswer && qstrcmp(receiver, "DevicesController") == 0)
                    s.emulator.command(QStringLiteral("unplug"));
            });
        }
        s.devices->startSearching();
        QString state;
        FirmwareSession::waitUntil([&] { return !(state = identifyState(s, port, log)).isEmpty(); }, 40000);
        if (state.isEmpty()) {
            r.observed = QStringLiteral("hang");
            return r;
        }
        // A second report or a late answer must not change what was decided.
        FirmwareSession::idle(400);
        r.observed = identifyState(s, port, log);
        const int filings = log.messages("Info").filter(QStringLiteral("Get one ")).size();
        if (filings > 1)
            r.broken << QStringLiteral("filed %1 times").arg(filings);
        if (r.observed == QLatin1String("found")) {
            const BaseDevice* watch = s.devices->currentDevice(false);
            r.detail = watch ? QString::fromLatin1(watch->metaObject()->className()) : QString();
            const ModelInfo* model = ModelTable::byModelCode(cell.model);
            const int bandModel = cell.watch.indexOf(QStringLiteral("--band-model"));
            const QString wanted = bandModel >= 0 ? cell.watch.value(bandModel + 1)
                                   : model        ? QString::fromLatin1(model->className)
                                                  : cell.model;
            if (r.detail != wanted)
                r.broken << QStringLiteral("found a %1, not a %2").arg(r.detail, wanted);
        }
        if (!s.emulator.isRunning())
            r.broken << QStringLiteral("the emulator died");
        return r;
    }

    // ---- import -------------------------------------------------------------------

    struct Upload
    {
        qint64 answeredAt = 0;
        int status = 0;
    };

    Result import(const Cell& cell)
    {
        Result r;
        FirmwareSession s;
        if (!s.startService())
            return r.observed = QStringLiteral("no service"), r;
        FakeService* service = s.service;
        if (!nextDataSet())
            return r.observed = QStringLiteral("no data set"), r;
        QFile::remove(tracePath());
        const QStringList usual{"--identity", cell.model + QStringLiteral(",1.02.05,MX0002")};
        const QStringList arguments = emulatorArguments(cell, usual) + QStringList{"--dataset", dataSet, "--trace-out", tracePath()};
        if (!s.startWatch(arguments))
            return r.observed = QStringLiteral("no emulator"), r;
        s.startControllers();
        if (!s.findWatch())
            return r.observed = QStringLiteral("no watch"), r;
        const int requestsBefore = service->requests().size();
        switch (cell.special) {
        case Special::ServiceDuplicateFirstUpload:
            serviceFault(service, QStringLiteral("/v20161123/runApp/activity"), 409);
            break;
        case Special::ServiceFailsDailyUpload:
            serviceFault(service, QStringLiteral("/v20150615/fit/10001/vela/activity"), 500);
            break;
        case Special::ServiceFailsSecondUpload: {
            int uploads = 0;
            BusTrace::setSink([service, uploads](const char* receiver, int controller, int action, QObject*) mutable {
                if (controller == 2 && action == A::ActionUploadActivitySucceeded
                    && qstrcmp(receiver, "DevicesController") == 0 && ++uploads == 1)
                    serviceFault(service, QStringLiteral("/v20161123/runApp/activity"), 500);
            });
            break;
        }
        default:
            break;
        }

        const int from = s.views.size();
        s.ask(A::ActionSyncData);
        const QList<int> ends{A::ActionSyncDataSucceeded, A::ActionSyncDataFailed, A::ActionUpgradeBeforeSync};
        const int end = endAction(s, from, ends, 60000);
        if (end == 0)
            return r.observed = QStringLiteral("hang"), r;
        FirmwareSession::idle(300);
        int results = 0;
        int added = -1;
        for (int i = from; i < s.views.size(); ++i) {
            if (ends.contains(s.views.at(i).action)) {
                ++results;
                added = s.views.at(i).added;
            }
        }
        r.observed = end == A::ActionSyncDataSucceeded ? QStringLiteral("ok")
                     : end == A::ActionSyncDataFailed  ? QStringLiteral("failed")
                                                       : QStringLiteral("refused");
        r.detail = QStringLiteral("%1 of %2 taken").arg(added).arg(startTimes.size());
        if (results != 1)
            r.broken << QStringLiteral("%1 results").arg(results);
        if (cell.expectedAdded >= 0 && added != cell.expectedAdded)
            r.broken << QStringLiteral("%1 activities taken, not %2").arg(added).arg(cell.expectedAdded);
        if (!s.emulator.isRunning())
            r.broken << QStringLiteral("the emulator died");
        const int removals = checkRemovals(service, requestsBefore, end == A::ActionSyncDataSucceeded, r);
        r.detail += QStringLiteral(", %1 removed").arg(removals);
        return r;
    }

    // Nothing left the watch before the service had it: every activity the
    // watch was told to delete had its upload answered 200 or 409 before the
    // request reached the watch, and the daily records went only after every
    // one of them was taken. A successful import had every activity taken.
    // Returns how many activities the watch was told to delete.
    int checkRemovals(FakeService* service, int requestsBefore, bool succeeded, Result& r) const
    {
        int count = 0;
        QMap<QString, Upload> taken; // start time text -> first 200/409
        QList<Upload> daily;
        const QList<QJsonObject> requests = service->requests();
        for (int i = requestsBefore; i < requests.size(); ++i) {
            const QJsonObject& q = requests.at(i);
            const QString path = q.value("path").toString();
            Upload u{q.value("answeredAt").toVariant().toLongLong(), q.value("status").toInt()};
            if (path == QLatin1String("/v20161123/runApp/activity")) {
                const QString start = QJsonDocument::fromJson(service->bodyOf(q))
                                          .object().value("stats").toObject().value("startTime").toString();
                if ((u.status == 200 || u.status == 409) && !taken.contains(start))
                    taken.insert(start, u);
            } else if (path.contains(QLatin1String("/vela/"))) {
                daily.append(u);
            }
        }
        auto text = [](qint64 seconds) {
            return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        };
        auto removed = [&](qint32 start, qint64 atMicros) {
            ++count;
            const auto it = taken.constFind(text(start));
            if (it == taken.constEnd() || it->answeredAt >= atMicros)
                r.broken << QStringLiteral("the activity of %1 left the watch before the service took it").arg(text(start));
        };
        for (const TracedPayload& t : readTrace(tracePath())) {
            if (!t.fromProgram)
                continue;
            const QByteArray& p = t.payload;
            const auto u32 = [&p](int at) {
                return qint32(quint32(quint8(p.at(at))) | quint32(quint8(p.at(at + 1))) << 8
                              | quint32(quint8(p.at(at + 2))) << 16 | quint32(quint8(p.at(at + 3))) << 24);
            };
            if (p.size() >= 7 && quint8(p.at(0)) == 0x17 && quint8(p.at(1)) == 0x41) {
                removed(u32(3), t.micros);
            } else if (p.size() >= 13 && quint8(p.at(0)) == 0x13) {
                // The removal list: 13 00 80 00 00, total length, model code, count, start times.
                for (int model = 0; 13 + model <= p.size(); ++model) {
                    const qint64 n = u32(9 + model);
                    if (n >= 0 && p.size() == 13 + model + 4 * n) {
                        for (int i = 0; i < n; ++i)
                            removed(u32(13 + model + 4 * i), t.micros);
                        break;
                    }
                }
            } else if (p.size() >= 2 && quint8(p.at(0)) == 0x17 && quint8(p.at(1)) == 0x49) {
                bool before = !daily.isEmpty();
                for (const Upload& u : qAsConst(daily))
                    before = before && u.status == 200 && u.answeredAt < t.micros;
                if (!before)
                    r.broken << QStringLiteral("daily records left the watch before the service took them all");
            }
        }
        if (succeeded) {
            for (qint32 start : startTimes) {
                if (!taken.contains(text(start)))
                    r.broken << QStringLiteral("reported done without the activity of %1").arg(text(start));
            }
        }
        return count;
    }

    // ---- update -------------------------------------------------------------------

    // The update's end as the windows see it; an offer counts when it is declined.
    static QString updateOutcome(const FirmwareSession& s, int from, int end)
    {
        const bool retried = viewsSince(s, from, A::ActionAskUpgradeRetry) + viewsSince(s, from, A::ActionAskUpgradeCheckRetry) > 0;
        switch (end) {
        case A::ActionFirmwareUpdateDone: return retried ? QStringLiteral("retry, done") : QStringLiteral("done");
        case A::ActionUpgradeRetriesExhausted: return QStringLiteral("exhausted");
        case A::ActionUpgradeFailed: return QStringLiteral("failed");
        case A::ActionDownloadFailed: return QStringLiteral("no package");
        case A::ActionSyncBeforeUpgrade: return QStringLiteral("sync first");
        case A::ActionAskUpgradeRetry:
        case A::ActionAskUpgradeCheckRetry: return QStringLiteral("offer");
        default: return QStringLiteral("hang");
        }
    }

    static QList<int> updateEnds(const Cell& cell)
    {
        QList<int> ends{A::ActionFirmwareUpdateDone, A::ActionUpgradeRetriesExhausted, A::ActionUpgradeFailed,
                        A::ActionDownloadFailed, A::ActionSyncBeforeUpgrade};
        if (cell.declineRetries)
            ends << A::ActionAskUpgradeRetry << A::ActionAskUpgradeCheckRetry;
        return ends;
    }

    // After the end: views 50 at most once, and only for a watch that holds the
    // update (checked by `holds`); every other end leaves the watch alone.
    static void checkEnd(FirmwareSession& s, int from, const QString& outcome, Result& r,
                         const std::function<QString()>& holds)
    {
        FirmwareSession::idle(300);
        const int done = viewsSince(s, from, A::ActionFirmwareUpdateDone);
        if (done > 1)
            r.broken << QStringLiteral("views 50 came %1 times").arg(done);
        if (done > 0) {
            const QString missing = holds();
            if (!missing.isEmpty())
                r.broken << QStringLiteral("reported done, but ") + missing;
        }
        if (outcome != QLatin1String("done") && outcome != QLatin1String("retry, done") && s.emulator.isRunning())
            checkQuiet(s, r);
    }

    Result update(const Cell& cell)
    {
        Result r;
        FirmwareSession s;
        if (!s.startService())
            return r.observed = QStringLiteral("no service"), r;
        const ModelInfo* model = ModelTable::byModelCode(cell.model);
        if (!model)
            return r.observed = QStringLiteral("no model"), r;
        const FirmwareImages::Set images = FirmwareImages::Set::make(1001, 5000, 4100, 4999);
        // A TessorArda crosses to the version that brings its font image.
        const bool font = *model->unifontImage != '\0';
        const QString installed = font ? QStringLiteral("1.02.07") : QStringLiteral("1.02.05");
        const QString to = font ? QStringLiteral("1.03.02") : QStringLiteral("1.02.09");
        s.service->putPackage(cell.model, to, images.package(*model));
        if (cell.special == Special::ServiceFailsDownload)
            serviceFault(s.service, QStringLiteral("/packages/"), 500, true);
        const QStringList usual{"--identity", cell.model + QStringLiteral(",") + installed + QStringLiteral(",MX0003"),
                                "--reboot-ms", "50", "--version-after-update", to};
        if (!s.startWatch(emulatorArguments(cell, usual)))
            return r.observed = QStringLiteral("no emulator"), r;
        s.startControllers();
        if (!s.findWatch())
            return r.observed = QStringLiteral("no watch"), r;
        s.acceptRetries = !cell.declineRetries;
        const int from = s.views.size();
        s.ask(A::ActionUpgradeFirmware);
        const int end = endAction(s, from, updateEnds(cell), 120000);
        r.observed = updateOutcome(s, from, end);
        r.detail = QStringLiteral("%1 offers").arg(viewsSince(s, from, A::ActionAskUpgradeRetry)
                                                   + viewsSince(s, from, A::ActionAskUpgradeCheckRetry));
        if (end == 0)
            return r;
        checkEnd(s, from, r.observed, r, [&]() -> QString {
            const QJsonObject state = s.dump();
            const QJsonObject agent = state.value("roles").toObject().value("agent").toObject();
            const QJsonObject regions = agent.value("regions").toObject();
            if (state.value("role").toString() != QLatin1String("application"))
                return QStringLiteral("the watch is not running its application");
            if (base64Of(agent.value("chipImage")) != FirmwareImages::padded(images.chip))
                return QStringLiteral("the chip image differs");
            if (base64Of(regions.value("assets")) != images.assets)
                return QStringLiteral("the assets differ");
            if (font && base64Of(regions.value("font")) != images.font)
                return QStringLiteral("the font image differs");
            if (base64Of(regions.value("app")) != images.app || !agent.value("appVerified").toBool())
                return QStringLiteral("the application differs");
            if (!s.watch() || s.watch()->firmwareVersion != to)
                return QStringLiteral("the watch does not run the new version");
            return QString();
        });
        return r;
    }

    // ---- band update ----------------------------------------------------------------

    Result bandUpdate(const Cell& cell)
    {
        Result r;
        FirmwareSession s;
        if (!s.startService())
            return r.observed = QStringLiteral("no service"), r;
        const QByteArray binary = FirmwareImages::bytes(3000, 11);
        s.service->putPackage(QStringLiteral("quorvaVelaX"), QStringLiteral("2.00.00"), FirmwareImages::intelHex(binary),
                              QString(), QStringLiteral("VelaX.hex"));
        if (cell.special == Special::ServiceFailsDownload)
            serviceFault(s.service, QStringLiteral("/packages/"), 500, true);
        if (!s.startWatch(emulatorArguments(cell, {"--mode", "band", "--band-model", "VelaX"})))
            return r.observed = QStringLiteral("no emulator"), r;
        s.startControllers();
        if (!s.findWatch(60000))
            return r.observed = QStringLiteral("no band"), r;
        bool unplugged = false;
        if (cell.special == Special::UnplugAtFirstProgress) {
            s.onView = [&](const ViewMessage& m) {
                if (m.action == A::ActionUpgradeProgress && m.done > 0 && !unplugged) {
                    unplugged = true;
                    s.emulator.command(QStringLiteral("unplug"));
                }
            };
        }
        s.acceptRetries = !cell.declineRetries;
        const int from = s.views.size();
        s.ask(A::ActionUpgradeFirmware);
        const int end = endAction(s, from, updateEnds(cell), 90000);
        s.onView = nullptr;
        r.observed = updateOutcome(s, from, end);
        r.detail = QStringLiteral("%1 offers").arg(viewsSince(s, from, A::ActionAskUpgradeRetry));
        if (end == 0)
            return r;
        checkEnd(s, from, r.observed, r, [&]() -> QString {
            const QJsonObject band = s.dump().value("roles").toObject().value("band").toObject();
            if (base64Of(band.value("image")) != FirmwareImages::padded(binary))
                return QStringLiteral("the band does not hold the image");
            return QString();
        });
        return r;
    }

    QString dir;
    QJsonObject baseData;
    int imports = 0;
    QString dataSet;
    QList<qint32> startTimes;
};

// ---- the table ------------------------------------------------------------------

struct Row
{
    QString name;
    QMap<QString, QString> cells; // fault -> text
};

QString tableText(const QList<Cell>& all, const QMap<int, Result>& results, const QSet<int>& selected)
{
    QList<Row> rows;
    const QStringList columns = faultColumns();
    for (int id = 0; id < all.size(); ++id) {
        const Cell& c = all.at(id);
        if (rows.isEmpty() || rows.last().name != c.row())
            rows.append(Row{c.row(), {}});
        QString text = QStringLiteral("-");
        if (results.contains(id)) {
            const Result& r = results.value(id);
            text = (r.pass(c) ? QString() : QStringLiteral("!")) + r.observed;
        } else if (selected.contains(id)) {
            text = QStringLiteral("!lost");
        }
        rows.last().cells.insert(c.fault, text);
    }
    int labelWidth = 4;
    for (const Row& row : qAsConst(rows))
        labelWidth = qMax(labelWidth, row.name.size());
    QList<int> widths;
    for (const QString& column : columns) {
        int w = column.size();
        for (const Row& row : qAsConst(rows))
            w = qMax(w, row.cells.value(column).size());
        widths << w;
    }
    QString out = QStringLiteral("step").leftJustified(labelWidth);
    for (int i = 0; i < columns.size(); ++i)
        out += QStringLiteral(" | ") + columns.at(i).leftJustified(widths.at(i));
    out += QLatin1Char('\n') + QString(out.size(), QLatin1Char('-')) + QLatin1Char('\n');
    for (const Row& row : qAsConst(rows)) {
        out += row.name.leftJustified(labelWidth);
        for (int i = 0; i < columns.size(); ++i)
            out += QStringLiteral(" | ") + row.cells.value(columns.at(i), QStringLiteral(".")).leftJustified(widths.at(i));
        out += QLatin1Char('\n');
    }
    return out;
}

QByteArray resultLine(int id, const Result& r)
{
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"observed", r.observed},
                                     {"broken", QJsonArray::fromStringList(r.broken)},
                                     {"detail", r.detail},
                                     {"ms", double(r.ms)}})
               .toJson(QJsonDocument::Compact)
           + '\n';
}

// The cells this run takes, by how many workers, and how long it may last.
struct Run
{
    static constexpr qint64 kCellMs = 150000;      // a cell's share of the deadline, per worker
    static constexpr qint64 kStartMs = 60000;      // starting the workers and their first set-up
    static constexpr int kWorkerStopMs = 5000;     // a worker past the deadline is killed, then awaited this long
    static constexpr qint64 kReportMs = 30000;     // reading the results and printing the table
    static constexpr qint64 kQtTestDefaultMs = 300000; // QtTest's watchdog without QTEST_FUNCTION_TIMEOUT
    // ctest ends the test after its TIMEOUT, losing the table. The CI subset's
    // whole run (deadline, stopping late workers, table) ends a margin before
    // that, left for the program's start and end and for a busy machine.
    static constexpr qint64 kCtestMs = qint64(QUORVA_E2E_TIMEOUT_S) * 1000;
    static constexpr qint64 kCtestMarginMs = 60000;
    static constexpr qint64 kCiMs = kCtestMs - kCtestMarginMs;
    static_assert(kCiMs - 4 * kWorkerStopMs - kReportMs >= 2 * kStartMs,
                  "the CI subset's deadline with the usual 4 workers leaves them too little time");

    QList<int> ids;
    bool full = false;
    QString only;
    int workers = 1;

    // QUORVA_FAULT_MATRIX=full takes every cell, QUORVA_FAULT_MATRIX_ONLY the cells whose
    // name holds its text, neither the CI subset.
    static Run fromEnvironment(const QList<Cell>& all)
    {
        Run run;
        run.full = qgetenv("QUORVA_FAULT_MATRIX") == "full";
        run.only = qEnvironmentVariable("QUORVA_FAULT_MATRIX_ONLY");
        for (int id = 0; id < all.size(); ++id) {
            const Cell& c = all.at(id);
            if (!run.only.isEmpty() ? c.name().contains(run.only, Qt::CaseInsensitive) : (run.full || c.ci))
                run.ids << id;
        }
        const int asked = qEnvironmentVariableIntValue("QUORVA_FAULT_MATRIX_WORKERS");
        run.workers = qBound(1, asked > 0 ? asked : 4, qMax(1, int(run.ids.size())));
        return run;
    }

    bool ciSubset() const { return !full && only.isEmpty(); }

    // When the workers must be done. Every cell has its own time limits inside
    // its worker; this one catches a worker that stopped. The CI subset runs
    // under ctest: the workers are stopped early enough that the table is
    // printed well before ctest's own limit, and shows which cells did not end.
    qint64 deadlineMs() const
    {
        const qint64 deadline = kStartMs + qint64(ids.size()) * kCellMs / workers;
        return ciSubset() ? qMin(deadline, kCiMs - afterDeadlineMs()) : deadline;
    }

    // Stopping the workers that outlived the deadline, and the table.
    qint64 afterDeadlineMs() const { return qint64(workers) * kWorkerStopMs + kReportMs; }

    // How long matrix() runs at most.
    qint64 functionTimeoutMs() const { return deadlineMs() + afterDeadlineMs(); }

    // QtTest ends any test function that runs longer than QTEST_FUNCTION_TIMEOUT
    // (five minutes unless set), which would end a long matrix with an abort and
    // no table. Called before the test runs, so matrix() and, through the
    // inherited environment, each worker's runCells get the whole run; a longer
    // value already set stays.
    void allowFunctionTime() const
    {
        if (watchdogMs() < functionTimeoutMs())
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(qMin<qint64>(functionTimeoutMs(), INT_MAX)));
    }

    static qint64 watchdogMs()
    {
        bool ok = false;
        const int set = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
        return ok && set > 0 ? set : kQtTestDefaultMs;
    }
};

} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    void matrix()
    {
        if (qEnvironmentVariableIsSet(kClaimsVar))
            QSKIP("a worker runs cells only");
        const QList<Cell> all = allCells();
        // The CI subset meets every row and every column at least once.
        QSet<QString> rowsInCi, columnsInCi, rows;
        for (const Cell& c : all) {
            rows << c.row();
            QVERIFY2(faultColumns().contains(c.fault), qPrintable(c.name()));
            if (c.ci) {
                rowsInCi << c.row();
                columnsInCi << c.fault;
            }
        }
        const QStringList columns = faultColumns();
        const QSet<QString> rowsOutside = rows - rowsInCi;
        const QSet<QString> columnsOutside = QSet<QString>(columns.begin(), columns.end()) - columnsInCi;
        QVERIFY2(rowsOutside.isEmpty(), qPrintable(QStringList(rowsOutside.values()).join(", ")));
        QVERIFY2(columnsOutside.isEmpty(), qPrintable(QStringList(columnsOutside.values()).join(", ")));
        const Run run = Run::fromEnvironment(all);
        const QList<int>& selected = run.ids;
        const bool full = run.full;
        const QString& only = run.only;
        const int workers = run.workers;
        QVERIFY(!selected.isEmpty());
        // ctest runs the CI subset: the whole run must end, table printed, a margin before ctest ends it.
        if (run.ciSubset())
            QVERIFY2(run.functionTimeoutMs() + Run::kCtestMarginMs <= Run::kCtestMs,
                     qPrintable(QStringLiteral("the run may take %1 ms, too close to ctest's %2 ms")
                                    .arg(run.functionTimeoutMs())
                                    .arg(Run::kCtestMs)));
        // QtTest's watchdog must not end this function before its own deadline has.
        QVERIFY2(Run::watchdogMs() >= run.functionTimeoutMs(),
                 qPrintable(QStringLiteral("QTEST_FUNCTION_TIMEOUT %1 ms is shorter than the run's %2 ms")
                                .arg(Run::watchdogMs())
                                .arg(run.functionTimeoutMs())));

        QTemporaryDir work(QDir::tempPath() + QStringLiteral("/fault-matrix-XXXXXX"));
        QVERIFY(work.isValid());
        // QUORVA_FAULT_MATRIX_KEEP keeps the workers' folders (logs, work folders, emulator traces).
        if (qEnvironmentVariableIsSet("QUORVA_FAULT_MATRIX_KEEP")) {
            work.setAutoRemove(false);
            std::printf("Workers' folders kept in %s\n", qPrintable(work.path()));
        }
        QDir(work.path()).mkpath(QStringLiteral("claims"));
        QStringList ids;
        for (int id : qAsConst(selected))
            ids << QString::number(id);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int w = 0; w < workers; ++w) {
            const QString home = work.filePath(QStringLiteral("worker-%1").arg(w));
            for (const char* sub : {"config", "data", "runtime", "files"})
                QVERIFY(QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub)));
            QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
            env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/files"));
            env.insert(QLatin1String(kClaimsVar), work.filePath(QStringLiteral("claims")));
            env.insert(QLatin1String(kCellsVar), ids.join(QLatin1Char(',')));
            env.insert(QStringLiteral("QUORVA_FAULT_MATRIX_RESULTS"), home + QStringLiteral("/results.jsonl"));
            env.remove(QStringLiteral("QUORVA_EXTRA_PORTS"));
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->setStandardOutputFile(home + QStringLiteral("/output.txt"));
            p->start(QCoreApplication::applicationFilePath(), {QStringLiteral("runCells")});
            QVERIFY2(p->waitForStarted(10000), "a worker did not start");
            processes.push_back(std::move(p));
        }
        const qint64 deadline = run.deadlineMs();
        bool allFinished = true;
        for (auto& p : processes) {
            const qint64 left = qMax<qint64>(1000, deadline - clock.elapsed());
            if (!p->waitForFinished(int(qMin<qint64>(left, INT_MAX)))) {
                allFinished = false;
                p->kill();
                p->waitForFinished(Run::kWorkerStopMs);
            }
        }

        QMap<int, Result> results;
        QStringList crashes;
        for (int w = 0; w < workers; ++w) {
            const QString home = work.filePath(QStringLiteral("worker-%1").arg(w));
            QFile file(home + QStringLiteral("/results.jsonl"));
            if (file.open(QIODevice::ReadOnly)) {
                for (const QByteArray& line : file.readAll().split('\n')) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    if (o.isEmpty())
                        continue;
                    Result r;
                    r.observed = o.value("observed").toString();
                    for (const QJsonValue& b : o.value("broken").toArray())
                        r.broken << b.toString();
                    r.detail = o.value("detail").toString();
                    r.ms = qint64(o.value("ms").toDouble());
                    results.insert(o.value("id").toInt(), r);
                }
            }
            const QProcess& p = *processes.at(size_t(w));
            if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
                QFile output(home + QStringLiteral("/output.txt"));
                output.open(QIODevice::ReadOnly);
                crashes << QStringLiteral("worker %1 ended with %2 (%3); its last output:\n%4")
                               .arg(w)
                               .arg(p.exitCode())
                               .arg(p.exitStatus() == QProcess::CrashExit ? "crash" : "exit")
                               .arg(QString::fromUtf8(output.readAll().right(3000)));
            }
        }
        // A claimed cell without a result: its worker died or was stopped in it.
        for (int id : qAsConst(selected)) {
            if (!results.contains(id) && QFileInfo::exists(work.filePath(QStringLiteral("claims/%1").arg(id)))) {
                Result r;
                r.observed = allFinished ? QStringLiteral("crash") : QStringLiteral("hang");
                results.insert(id, r);
            }
        }

        const QSet<int> chosen(selected.begin(), selected.end());
        QString report = QStringLiteral("\nFault matrix: %1 (%2 of %3 cells), %4 workers, %5 s\n")
                             .arg(!only.isEmpty() ? QStringLiteral("cells matching \"%1\"").arg(only)
                                  : full          ? QStringLiteral("full matrix")
                                                  : QStringLiteral("CI subset; scripts/fault-matrix.sh runs the full matrix"))
                             .arg(selected.size())
                             .arg(all.size())
                             .arg(workers)
                             .arg(clock.elapsed() / 1000);
        report += QStringLiteral("Cells: the outcome; ! marks a cell that missed its outcome or broke a promise; "
                                 ". a fault the step cannot meet; - a cell not run.\n\n");
        report += tableText(all, results, chosen);
        QStringList failures;
        qint64 slowest = 0;
        QString slowestName;
        for (int id : qAsConst(selected)) {
            const Cell& c = all.at(id);
            const Result r = results.value(id, Result{QStringLiteral("lost"), {}, {}, 0});
            if (r.ms > slowest) {
                slowest = r.ms;
                slowestName = c.name();
            }
            if (!r.pass(c))
                failures << QStringLiteral("  %1 (%2): expected %3, got %4%5%6")
                                .arg(c.name(), c.knobs.join(QLatin1Char(' ')), c.expected, r.observed,
                                     r.detail.isEmpty() ? QString() : QStringLiteral(", ") + r.detail,
                                     r.broken.isEmpty() ? QString() : QStringLiteral("; ") + r.broken.join(QStringLiteral("; ")));
        }
        report += QStringLiteral("\n%1 passed, %2 failed; slowest cell %3 s (%4)\n")
                      .arg(selected.size() - failures.size())
                      .arg(failures.size())
                      .arg(double(slowest) / 1000.0, 0, 'f', 1)
                      .arg(slowestName);
        // QUORVA_FAULT_MATRIX_DETAILS lists every cell run, with what it saw and how long it took.
        if (qEnvironmentVariableIsSet("QUORVA_FAULT_MATRIX_DETAILS")) {
            report += QStringLiteral("Cells:\n");
            for (int id : qAsConst(selected)) {
                const Result r = results.value(id);
                report += QStringLiteral("  %1 (%2): %3, %4; %5 ms\n")
                              .arg(all.at(id).name(), all.at(id).knobs.join(QLatin1Char(' ')), r.observed, r.detail)
                              .arg(r.ms);
            }
        }
        if (!failures.isEmpty())
            report += QStringLiteral("Failed cells:\n") + failures.join(QLatin1Char('\n')) + QLatin1Char('\n');
        std::fputs(report.toUtf8().constData(), stdout);
        std::fflush(stdout);
        for (const QString& crash : qAsConst(crashes))
            qWarning("%s", qPrintable(crash));
        QVERIFY2(failures.isEmpty(), "cells missed their outcome (table above)");
    }

    // One worker: takes the listed cells one at a time, each not yet claimed by another worker.
    void runCells()
    {
        const QString claims = qEnvironmentVariable(kClaimsVar);
        if (claims.isEmpty())
            QSKIP("runs inside the matrix's worker processes");
        QFile results(qEnvironmentVariable("QUORVA_FAULT_MATRIX_RESULTS"));
        QVERIFY(results.open(QIODevice::Append));
        Worker worker(QDir::tempPath());
        QVERIFY2(worker.setUp(), "the worker could not set up the program, the data set or the service");
        const QList<Cell> all = allCells();
        for (const QString& text : qEnvironmentVariable(kCellsVar).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int id = text.toInt();
            QFile claim(QDir(claims).filePath(text));
            if (id < 0 || id >= all.size() || !claim.open(QIODevice::NewOnly))
                continue;
            claim.close();
            const Result r = worker.run(all.at(id));
            results.write(resultLine(id, r));
            results.flush();
        }
    }
};

int main(int argc, char** argv)
{
    Run::fromEnvironment(allCells()).allowFunctionTime();
    QTEST_MAIN_IMPL(TestFaultMatrix)
}
#include "tst_fault_matrix.moc"
