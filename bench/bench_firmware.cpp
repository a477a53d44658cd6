// A complete firmware update through the program's update road, against
// `watch-emulator --throttle` (115200 8N1, both directions paced): the version
// answer and the package download from the stand-in service, the check of the
// watch, then on the serial line the bootloader and the download agent, the
// transaction, the connectivity image through the agent's tunnel, the
// external-flash images, the application image, the reboot and the watch's
// identification, all with the program's real waits.
//
// Phases are cut where the watch receives the request that opens the next one
// (from the emulator's trace, whose times are the wall clock of this machine):
// a request belongs to the phase it ends, an answer to the phase it opens. Each
// phase prints the bytes of its payloads' frames both ways, the pauses the
// program is bound to make, the bound (those pauses plus every byte at
// 11520 bytes/s; the exchanges are stop-and-wait, so the directions add up),
// the wall time and the ratio wall / bound. Beside them: the requests the
// watch answered (stop-and-wait exchanges) and what each cost on average
// beyond the bound, against the machine's own floor: what an exchange costs
// here beyond its wire time whatever the program does, measured before and
// after the update with the emulator alone (none of the program's serial
// stack: this process writes block requests to the pseudo-terminal and reads
// the answers).
//
//   bench_firmware [--model brio|civa|arda] [--no-throttle]
//                  [--sizes AGENT_IGNORED,CHIP,ASSETS,APP] (bytes; the agent is the program's own)

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BenchSupport.h"
#include "ByteOrder.h"
#include "FirmwareImages.h"
#include "FirmwareSession.h"
#include "FrameCodec.h"
#include "Globals.h"
#include "ModelTable.h"
#include "TimingProfile.h"
#include "WatchEmulator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

using A = ActionsEnum;
using namespace Bench;

struct Payload
{
    qint64 micros = 0;
    bool in = false; // to the watch
    QByteArray bytes;
};

QList<Payload> readTrace(const QString& path)
{
    QList<Payload> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() == 3)
            out.append({fields[0].toLongLong(), fields[1] == "in", QByteArray::fromHex(fields[2])});
    }
    return out;
}

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Where a phase begins: the first request of its kind the watch received after `from`.
qint64 firstIn(const QList<Payload>& trace, qint64 from, const std::function<bool(const QByteArray&)>& match)
{
    for (const Payload& p : trace) {
        if (p.in && p.micros >= from && match(p.bytes))
            return p.micros;
    }
    return -1;
}

// A frame on the line: F0, two length bytes, the payload, XOR, F5.
constexpr int kFrameOverhead = 5;

struct Phase
{
    const char* name;
    qint64 start;
    qint64 end;
    double pauses;
};

struct Row
{
    qint64 toWatch = 0;
    qint64 fromWatch = 0;
    int requests = 0;
};

Row bytesOf(const QList<Payload>& trace, qint64 start, qint64 end)
{
    Row row;
    for (const Payload& p : trace) {
        // A request is timed when it arrived (it crossed before), an answer when it was queued.
        const bool inside = p.in ? (p.micros > start && p.micros <= end) : (p.micros >= start && p.micros < end);
        if (!inside)
            continue;
        (p.in ? row.toWatch : row.fromWatch) += p.bytes.size() + kFrameOverhead;
        row.requests += p.in ? 1 : 0;
    }
    return row;
}

// What a stop-and-wait exchange costs on this machine beyond its wire time,
// with none of the program's serial stack: the emulator in its bootloader,
// paced as for the update, and this process writing 236-byte RAM writes (as the
// agent load sends them) to the pseudo-terminal and reading each answer before
// the next. Milliseconds per exchange; negative when the measurement failed.
double exchangeFloorMs(bool throttle, int count)
{
    WatchEmulator emulator;
    QStringList arguments{QStringLiteral("--mode"), QStringLiteral("bootloader")};
    if (throttle)
        arguments << QStringLiteral("--throttle");
    if (!emulator.start(arguments))
        return -1;
    const int fd = ::open(emulator.portPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio {};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const QByteArray answer = FrameCodec::encode(QByteArray::fromHex("908201"), FrameCodec::WatchEnd);
    constexpr int kBlock = 236;
    constexpr int kWarmUp = 10;
    qint64 wireBytes = 0;
    std::chrono::steady_clock::time_point start;
    bool ok = true;
    for (int i = 0; ok && i < kWarmUp + count; ++i) {
        if (i == kWarmUp)
            start = std::chrono::steady_clock::now();
        QByteArray request(1, char(0x82));
        ByteOrder::appendU32(request, 0x20002000u + quint32((i % 400) * kBlock));
        ByteOrder::appendU32(request, kBlock);
        request.append(QByteArray(kBlock, char(i)));
        const QByteArray bytes = FrameCodec::encode(request, FrameCodec::WatchEnd);
        ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        QByteArray got;
        while (ok && got.size() < answer.size()) {
            pollfd p{fd, POLLIN, 0};
            char buffer[64];
            const ssize_t n = ::poll(&p, 1, 2000) == 1 ? ::read(fd, buffer, sizeof(buffer)) : -1;
            ok = n > 0;
            if (ok)
                got.append(buffer, int(n));
        }
        ok = ok && got == answer;
        if (i >= kWarmUp)
            wireBytes += bytes.size() + answer.size();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    emulator.stop();
    if (!ok)
        return -1;
    const double wire = throttle ? double(wireBytes) / kWireBytesPerSecond : 0.0;
    return (wall - wire) * 1000.0 / count;
}

// Tunnel payloads of the chip's transfer: A8 "vela" <length u32> <type u32> ...
int velaType(const QByteArray& payload)
{
    if (payload.size() < 13 || quint8(payload[0]) != 0xA8 || payload.mid(1, 4) != "vela")
        return -1;
    return quint8(payload[9]);
}

bool startsWith(const QByteArray& payload, quint8 first)
{
    return !payload.isEmpty() && quint8(payload[0]) == first;
}

} // namespace

int main(int argc, char** argv)
{
    Globals::setProgramPath(argv[0]);
    QApplication app(argc, argv);
    QString modelCode = QStringLiteral("brio");
    bool throttle = true;
    int chipBytes = 100 * 1024, assetsBytes = 512 * 1024, appBytes = 256 * 1024;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--model") && i + 1 < args.size()) {
            modelCode = args[++i];
        } else if (args[i] == QLatin1String("--no-throttle")) {
            throttle = false;
        } else if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            const QStringList sizes = args[++i].split(QLatin1Char(','));
            if (sizes.size() == 4) {
                chipBytes = sizes[1].toInt();
                assetsBytes = sizes[2].toInt();
                appBytes = sizes[3].toInt();
            }
        } else {
            std::fprintf(stderr, "usage: bench_firmware [--model brio|civa|arda] [--no-throttle] [--sizes 0,CHIP,ASSETS,APP]\n");
            return 2;
        }
    }
    // The platforms' reboot waits; TessorArda alone waits for its bootloader by the timer.
    const QList<QPair<QString, int TimingProfile::*>> platforms{{QStringLiteral("brio"), &TimingProfile::brioRebootWait},
                                                                 {QStringLiteral("civa"), &TimingProfile::civaRebootWait},
                                                                 {QStringLiteral("arda"), &TimingProfile::ardaRebootWait}};
    const ModelInfo* model = ModelTable::byModelCode(modelCode);
    int TimingProfile::*rebootWait = nullptr;
    for (const auto& platform : platforms) {
        if (platform.first == modelCode)
            rebootWait = platform.second;
    }
    if (!model || !rebootWait) {
        std::fprintf(stderr, "no serial watch model %s\n", qPrintable(modelCode));
        return 2;
    }
    const bool arda = modelCode == QLatin1String("arda");

    // The program's own waits throughout; only the search before the update is quicker.
    FirmwareSession::setUpProgram(false);
    TimingProfile& timing = TimingProfile::current();
    timing.ardaProbeDelay = timing.brioProbeDelay = timing.otherDeviceDelay = 100;

    // TessorArda's font image is due when the update crosses 1.03.01.
    const QString version = arda ? QStringLiteral("1.02.07") : QStringLiteral("1.02.00");
    const QString offered = QStringLiteral("1.03.02");
    const FirmwareImages::Set images =
        FirmwareImages::Set::make(chipBytes, assetsBytes, arda ? 128 * 1024 : 0, appBytes, 5);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench-firmware-XXXXXX"));
    const QString tracePath = dir.filePath(QStringLiteral("trace.txt"));

    constexpr int kFloorExchanges = 200;
    const double floorBefore = exchangeFloorMs(throttle, kFloorExchanges);
    qint64 doneAt = -1;
    {
        FirmwareSession session;
        if (!session.startService())
            return 1;
        session.service->putPackage(modelCode, offered, images.package(*model));
        QStringList emulatorArgs{QStringLiteral("--identity"), modelCode + QStringLiteral(",") + version + QStringLiteral(",BENCH"),
                                 QStringLiteral("--version-after-update"), offered, QStringLiteral("--reboot-ms"),
                                 QStringLiteral("2000"), QStringLiteral("--trace-out"), tracePath};
        if (throttle)
            emulatorArgs << QStringLiteral("--throttle");
        if (!session.startWatch(emulatorArgs)) {
            std::fprintf(stderr, "the emulator did not start\n");
            return 1;
        }
        session.startControllers();
        if (!session.findWatch(60000)) {
            std::fprintf(stderr, "no watch found\n");
            return 1;
        }
        session.onView = [&doneAt](const ViewMessage& m) {
            if (m.action == A::ActionFirmwareUpdateDone)
                doneAt = nowMicros();
        };
        const int from = session.views.size();
        session.ask(A::ActionUpgradeFirmware);
        const int end = session.waitForView({A::ActionFirmwareUpdateDone, A::ActionUpgradeRetriesExhausted,
                                             A::ActionUpgradeFailed, A::ActionDownloadFailed,
                                             A::ActionSyncBeforeUpgrade, A::ActionAskUpgradeRetry,
                                             A::ActionAskUpgradeCheckRetry},
                                            from, 1800000);
        if (end < 0 || session.views.at(end).action != A::ActionFirmwareUpdateDone) {
            std::fprintf(stderr, "the update did not complete (views %d)\n", end < 0 ? -1 : session.views.at(end).action);
            return 1;
        }
        // What was measured must be a good update.
        const QJsonObject agent = session.dump().value(QStringLiteral("roles")).toObject().value(QStringLiteral("agent")).toObject();
        const QJsonObject regions = agent.value(QStringLiteral("regions")).toObject();
        auto field = [](const QJsonValue& v) { return QByteArray::fromBase64(v.toString().toLatin1()); };
        if (field(agent.value(QStringLiteral("chipImage"))) != FirmwareImages::padded(images.chip)
            || field(regions.value(QStringLiteral("assets"))) != images.assets
            || field(regions.value(QStringLiteral("app"))) != images.app
            || (arda && field(regions.value(QStringLiteral("font"))) != images.font)) {
            std::fprintf(stderr, "the watch does not hold the package's images\n");
            return 1;
        }
    }

    const double floorAfter = exchangeFloorMs(throttle, kFloorExchanges);
    if (floorBefore < 0 || floorAfter < 0) {
        std::fprintf(stderr, "the emulator alone did not answer its block writes\n");
        return 1;
    }
    const double floorMs = (floorBefore + floorAfter) / 2;

    const QList<Payload> trace = readTrace(tracePath);
    const qint64 bootloader = firstIn(trace, 0, [](const QByteArray& p) { return p == QByteArray(1, char(0x12)); });
    const qint64 transaction = firstIn(trace, bootloader, [](const QByteArray& p) { return startsWith(p, 0xAC); });
    const qint64 tunnel = firstIn(trace, transaction, [](const QByteArray& p) {
        return p == QByteArray::fromHex("a8f001000909f5");
    });
    const qint64 external = firstIn(trace, tunnel, [](const QByteArray& p) { return startsWith(p, 0xA9); });
    const qint64 application = firstIn(trace, external, [](const QByteArray& p) { return startsWith(p, 0xA6); });
    const qint64 reboot = firstIn(trace, application, [](const QByteArray& p) { return startsWith(p, 0xA4); });
    if (bootloader < 0 || transaction < 0 || tunnel < 0 || external < 0 || application < 0 || reboot < 0 || doneAt < 0) {
        std::fprintf(stderr, "the trace lacks a phase\n");
        return 1;
    }

    // The pauses the road is bound to: agent settling, the tunnel's opening
    // wait, the agent module's 50 ms before every tunnel and image request,
    // the chip's pacing of data and end packets and its erase wait, the reboot
    // wait; TessorArda also waits for the bootloader's readiness by its timer.
    int tunnelRequests = 0, pacedPackets = 0;
    for (const Payload& p : trace) {
        if (!p.in || p.micros <= tunnel || p.micros > external)
            continue;
        if (startsWith(p.bytes, 0xA8))
            ++tunnelRequests;
        const int type = velaType(p.bytes);
        if (type == 3 || type == 4)
            ++pacedPackets;
    }
    const double s = 1000.0;
    const double imageRequest = 0.050;
    const double fontImage = arda ? imageRequest : 0.0;
    const QList<Phase> phases{
        {"bootloader + agent", bootloader, transaction, arda ? timing.bootloaderReady / s : 0.0},
        {"transaction + settle", transaction, tunnel, timing.agentSettle / s + imageRequest},
        {"connectivity image", tunnel, external,
         timing.connectivityOpenWait / s + tunnelRequests * 0.050 + pacedPackets * 0.050
             + timing.dfuEraseWait / s + imageRequest},
        {arda ? "assets + font" : "assets image", external, application, fontImage + imageRequest},
        {"application image", application, reboot, 0.0},
        {"reboot + identity", reboot, doneAt, timing.*rebootWait / s},
    };

    std::printf("model %s, images: agent %lld, connectivity %d, assets %d%s, application %d bytes; %s\n",
                qPrintable(QString::fromLatin1(model->className)),
                static_cast<long long>(QFile(QString::fromLatin1(model->agentResource)).size()), chipBytes,
                assetsBytes, arda ? qPrintable(QStringLiteral(", font %1").arg(images.font.size())) : "", appBytes,
                throttle ? "line paced at 115200 8N1" : "no pacing");
    std::printf("floor: an exchange costs %.3f ms beyond its wire time with the emulator alone "
                "(%d block writes each: %.3f ms before the update, %.3f ms after)\n",
                floorMs, kFloorExchanges, floorBefore, floorAfter);
    std::printf("%-21s %9s %10s %5s %8s %8s %8s %6s %8s %8s\n", "phase", "to_watch", "from_watch", "exch", "pauses_s",
                "bound_s", "wall_s", "ratio", "over_ms", "own_ms");
    double wholePauses = 0;
    // over_ms: the wall time beyond the bound per exchange; own_ms: what is left of it above the floor.
    auto print = [&](const char* name, qint64 start, qint64 end, double pauses) {
        const Row row = bytesOf(trace, start, end);
        const double bound = pauses + (throttle ? double(row.toWatch + row.fromWatch) / kWireBytesPerSecond : 0.0);
        const double wall = double(end - start) / 1e6;
        const double over = row.requests > 0 ? (wall - bound) * 1000.0 / row.requests : 0.0;
        std::printf("%-21s %9lld %10lld %5d %8.3f %8.3f %8.3f %6.3f %8.3f %8.3f\n", name,
                    static_cast<long long>(row.toWatch), static_cast<long long>(row.fromWatch), row.requests, pauses,
                    bound, wall, wall / bound, over, over - floorMs);
    };
    for (const Phase& phase : phases) {
        print(phase.name, phase.start, phase.end, phase.pauses);
        wholePauses += phase.pauses;
    }
    print("whole update", bootloader, doneAt, wholePauses);
    std::fflush(stdout);
    FirmwareSession::stopSharedService();
    return 0;
}
