// Firmware transfer throughput against `watch-emulator --throttle`, which
// carries the bytes of both directions at 115200 8N1 (11520 bytes/s each way):
// the download agent through the bootloader, a connectivity image through the
// agent's tunnel and an application image through the agent. Each phase's
// wall time is printed beside its lower bound: every byte that crossed the
// line in either direction at wire speed, plus the pauses the protocol
// mandates. The exchanges are stop-and-wait (a request is answered only once
// it has arrived whole, the next request goes out only after the answer), so
// the two directions never overlap and their times add up.
//
// Usage: bench_firmware EMULATOR [APP_BYTES] [CHIP_BYTES]

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModCup.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"
#include "VelaDfuUart.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr double WireBytesPerSecond = 11520.0;

QByteArray imageBytes(int size, quint32 seed)
{
    QByteArray data(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

QByteArray hexRecord(int type, quint16 address, const QByteArray& data)
{
    QByteArray body;
    body.append(char(data.size())).append(char(address >> 8)).append(char(address & 0xFF)).append(char(type));
    body += data;
    int sum = 0;
    for (char c : body)
        sum += quint8(c);
    body.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ":" + body.toHex().toUpper() + "\r\n";
}

QByteArray intelHex(const QByteArray& data)
{
    QByteArray out;
    for (int pos = 0; pos < data.size(); pos += 16) {
        if (pos % 0x10000 == 0) {
            QByteArray upper(2, '\0');
            upper[0] = char((pos >> 24) & 0xFF);
            upper[1] = char((pos >> 16) & 0xFF);
            out += hexRecord(4, 0, upper);
        }
        out += hexRecord(0, quint16(pos & 0xFFFF), data.mid(pos, 16));
    }
    return out + hexRecord(1, 0, QByteArray());
}

// Bytes on the line, counted where the program hands them to the port and where
// the port hands them over.
struct Meter {
    QElapsedTimer clock;
    qint64 toWatch = 0;
    qint64 fromWatch = 0;
    // What had been written when the last bytes came in: what the program
    // writes in answer to the phase's last reply is still on the line when
    // the phase ends, so it is no part of that phase's bound.
    qint64 toWatchAtLastIn = 0;
};

struct Mark {
    qint64 ns = 0;
    qint64 toWatch = 0;
    qint64 fromWatch = 0;
};

Mark startMark(const Meter& m) { return {m.clock.nsecsElapsed(), m.toWatch, m.fromWatch}; }
Mark endMark(const Meter& m) { return {m.clock.nsecsElapsed(), m.toWatchAtLastIn, m.fromWatch}; }

// Runs the event loop as the program does: asleep until something happens.
// (processEvents with a time limit never sleeps: it would poll all the time
// and hide the cost of waking up.)
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QTimer heartbeat; // wakes the loop to look at the time limit
    heartbeat.start(50);
    QEventLoop loop;
    while (!done() && t.elapsed() < timeoutMs)
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace

class BenchDriver : public BaseDevice
{
    Q_OBJECT
public:
    SysModsController* modules = nullptr;
    VelaDfuUart* dfu = nullptr;
    Meter* meter = nullptr;
    bool agentLoaded = false, agentReady = false, transaction = false, appDone = false, chipDone = false, chipOk = false;
    int errors = 0;
    int tunnelRequests = 0;
    Mark end; // taken the moment a phase's last answer is handled

    void send(int target, int message, QObject* args) { emit transferData(target, message, args); }

    void handleMessage(int source, int event, QObject* args) override
    {
        if (source == SysModsEnum::EndpointBlp && event == MessageEnum::MsgBlpTransferDownloadAgentCnf) {
            end = endMark(*meter);
            modules->setCupTarget(SysModsEnum::ModuleDap);
            agentLoaded = true;
        }
        if (source == SysModsEnum::EndpointBlp && event == MessageEnum::MsgDapReadyInd)
            agentReady = true;
        if (source == SysModsEnum::EndpointDap) {
            if (event == MessageEnum::MsgDapBeginTransactionCnf)
                transaction = true;
            else if (event == MessageEnum::MsgDapDownloadAppCnf) {
                end = endMark(*meter);
                appDone = true;
            }
            else if (event == MessageEnum::MsgDapTunnelDataInd && dfu) {
                EventArgsUartDataInd data;
                data.data = qobject_cast<EventArgsDapTunnelDataInd*>(args)->data;
                dfu->handleUartData(SysModsEnum::EndpointDfuInput, MessageEnum::MsgUartDataInd, &data);
            }
        }
        if (source == SysModsEnum::EndpointDfu) {
            if (auto* frame = qobject_cast<EventArgsUartDataReq*>(args)) {
                EventArgsDapTunnelDataReqInBytes tunnel;
                tunnel.data = frame->data;
                tunnel.length = frame->length;
                ++tunnelRequests;
                send(SysModsEnum::ModuleDap, MessageEnum::MsgDapTunnelDataReq, &tunnel);
            } else if (auto* result = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
                end = endMark(*meter);
                chipDone = true;
                chipOk = result->ok;
            }
        }
    }
};

static void header()
{
    std::printf("%-19s %7s %9s %10s %8s %8s %8s %6s\n", "phase", "image", "to_watch", "from_watch", "pauses_s",
                "bound_s", "wall_s", "ratio");
}

static void report(const char* what, int imageBytes, const Mark& start, const Mark& end, double pauses)
{
    const qint64 toWatch = end.toWatch - start.toWatch;
    const qint64 fromWatch = end.fromWatch - start.fromWatch;
    const double bound = pauses + double(toWatch + fromWatch) / WireBytesPerSecond;
    const double wall = double(end.ns - start.ns) / 1e9;
    std::printf("%-19s %7d %9lld %10lld %8.3f %8.3f %8.3f %6.3f\n", what, imageBytes, static_cast<long long>(toWatch),
                static_cast<long long>(fromWatch), pauses, bound, wall, wall / bound);
    std::fflush(stdout);
}

int main(int argc, char** argv)
{
    Globals::setProgramPath(argv[0]);
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_firmware EMULATOR [APP_BYTES] [CHIP_BYTES]\n");
        return 2;
    }
    const QString emulatorPath = QString::fromLocal8Bit(argv[1]);
    const int appBytes = argc > 2 ? atoi(argv[2]) : 131072;
    const int chipBytes = argc > 3 ? atoi(argv[3]) : 16384;
    Globals::instance();
    QCoreApplication::setApplicationName(QStringLiteral("bench_firmware"));

    QTemporaryDir dir;
    const QString appPath = dir.filePath("app.bin");
    const QString hexPath = dir.filePath("chip.hex");
    {
        QFile a(appPath);
        QFile h(hexPath);
        if (!a.open(QIODevice::WriteOnly) || !h.open(QIODevice::WriteOnly))
            return 1;
        a.write(imageBytes(appBytes, 1));
        h.write(intelHex(imageBytes(chipBytes, 2)));
    }

    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString portFile = dir.filePath("port");
    QStringList arguments{"--mode", "bootloader", "--port-file", portFile};
    // BENCH_NO_THROTTLE=1 measures the round trips alone (no wire pacing).
    if (qgetenv("BENCH_NO_THROTTLE") != "1")
        arguments << "--throttle";
    emulator.start(emulatorPath, arguments);
    if (!waitFor([&] { return QFile::exists(portFile); }, 10000)) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    QFile pf(portFile);
    pf.open(QIODevice::ReadOnly);
    const QString port = QString::fromLocal8Bit(pf.readAll()).trimmed();

    UartManager uart(QSerialPortInfo(), port);
    if (!uart.open())
        return 1;
    Meter meter;
    meter.clock.start();
    // Connected before the modules, so it sees each arrival before they act on it.
    QObject::connect(&uart, &UartManager::transferData, [&meter](const QByteArray&, int n) {
        meter.toWatchAtLastIn = meter.toWatch;
        meter.fromWatch += n;
    });
    BenchDriver driver;
    driver.meter = &meter;
    SysModsController modules(&driver, &uart);
    driver.modules = &modules;
    // Every write of the modules goes out through the framing module.
    QObject::connect(modules.cup, &SysModBase::transferData, [&meter](int target, int, QObject* args) {
        if (target == SysModsEnum::ModuleUart)
            meter.toWatch += qobject_cast<EventArgsUartDataReq*>(args)->data.size();
    });
    header();
    QObject::connect(&modules, &SysModsController::errorMessage, [&driver](int code, const QString& text) {
        std::fprintf(stderr, "error 0x%X %s\n", code, qPrintable(text));
        ++driver.errors;
    });
    // Agent load through the bootloader (blocks of 238 bytes into RAM), then the transaction.
    {
        const int agentBytes = 16384;
        const QString agentPath = dir.filePath("agent.bin");
        QFile a(agentPath);
        if (!a.open(QIODevice::WriteOnly))
            return 1;
        a.write(imageBytes(agentBytes, 3));
        a.close();
        modules.setCupTarget(SysModsEnum::ModuleBlp);
        driver.send(SysModsEnum::ModuleBlp, MessageEnum::MsgBlpStartReq, nullptr);
        EventArgsBlpTransferDownloadAgentReq request;
        request.filePath = agentPath;
        const Mark start = startMark(meter);
        driver.send(SysModsEnum::ModuleBlp, MessageEnum::MsgBlpTransferDownloadAgentReq, &request);
        // The driver switches the framing to the agent module when the image is written.
        if (!waitFor([&] { return driver.agentLoaded || driver.errors; }, 600000) || driver.errors)
            return 1;
        report("download agent", agentBytes, start, driver.end, 0.0);
    }
    if (!waitFor([&] { return driver.agentReady || driver.errors; }, 10000) || driver.errors)
        return 1;
    driver.send(SysModsEnum::ModuleDap, MessageEnum::MsgDapBeginTransactionReq, nullptr);
    if (!waitFor([&] { return driver.transaction || driver.errors; }, 10000) || driver.errors)
        return 1;

    // Connectivity image through the tunnel: every frame waits 50 ms in the agent
    // module, data and end frames another 50 ms of pacing; 7 s erase wait after start.
    {
        EventArgsDapTunnelDataReq open;
        open.hexData = QStringLiteral("F0:01:00:09:09:F5");
        driver.send(SysModsEnum::ModuleDap, MessageEnum::MsgDapTunnelDataReq, &open);
        waitFor([&] { return false; }, 1000);
        VelaDfuUart dfu(true);
        driver.dfu = &dfu;
        QObject::connect(&dfu, &VelaDfuUart::transferData, &modules, &SysModsController::handleEvent);
        driver.tunnelRequests = 0;
        const Mark start = startMark(meter);
        dfu.startTransfer(hexPath);
        if (!waitFor([&] { return driver.chipDone; }, 600000) || !driver.chipOk) {
            std::fprintf(stderr, "connectivity transfer failed\n");
            return 1;
        }
        // Hello, start and CRC go out at once, the data and end packets after
        // 50 ms of pacing; the agent module pauses 50 ms before every tunnel
        // request; the chip erases for 7 s after the start packet.
        const int frames = driver.tunnelRequests;
        const double pauses = frames * 0.050 + (frames - 3) * 0.050 + 7.0;
        report("connectivity image", chipBytes, start, driver.end, pauses);
        driver.dfu = nullptr;
    }
    // Application image: A6, blocks of 238, A7 (then A4, not waited for).
    {
        EventArgsDapDownloadAppReq request;
        request.romStartAddress = 0x8000;
        request.filePath = appPath;
        const Mark start = startMark(meter);
        driver.send(SysModsEnum::ModuleDap, MessageEnum::MsgDapDownloadAppReq, &request);
        if (!waitFor([&] { return driver.appDone || driver.errors; }, 600000) || driver.errors)
            return 1;
        // The agent module pauses 50 ms before the download request.
        report("application image", appBytes, start, driver.end, 0.050);
    }

    emulator.write("quit\n");
    emulator.waitForFinished(3000);
    return 0;
}

#include "bench_firmware.moc"
