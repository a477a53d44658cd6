// Firmware transfer throughput against `watch-emulator --throttle` (its output
// paced at 115200 8N1, 11520 bytes/s): an application image through the
// download agent, and a connectivity image through the agent's tunnel. Each
// time is printed beside two lower bounds:
//   paced bound: the emulator's own output at wire speed plus the pauses the
//                protocol mandates (what this setup can enforce; the ratio uses it);
//   line bound:  every byte of both directions at wire speed plus the pauses
//                (what a real cable costs; the emulator does not pace our writes).
// "est. ratio" puts the time this program adds beyond the paced bound on top of
// the line bound: the expected ratio on a real 115200 baud link.
//
// Usage: bench_firmware EMULATOR [APP_BYTES] [CHIP_BYTES]

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"
#include "VelaDfuUart.h"

#include <QApplication>
#include <QElapsedTimer>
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

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return done();
}

} // namespace

class BenchDriver : public BaseDevice
{
    Q_OBJECT
public:
    SysModsController* modules = nullptr;
    VelaDfuUart* dfu = nullptr;
    bool agentLoaded = false, agentReady = false, transaction = false, appDone = false, chipDone = false, chipOk = false;
    int errors = 0;

    void send(int target, int message, QObject* args) { emit transferData(target, message, args); }

    void handleMessage(int source, int event, QObject* args) override
    {
        if (source == SysModsEnum::EndpointBlp && event == MessageEnum::MsgBlpTransferDownloadAgentCnf) {
            modules->setCupTarget(SysModsEnum::ModuleDap);
            agentLoaded = true;
        }
        if (source == SysModsEnum::EndpointBlp && event == MessageEnum::MsgDapReadyInd)
            agentReady = true;
        if (source == SysModsEnum::EndpointDap) {
            if (event == MessageEnum::MsgDapBeginTransactionCnf)
                transaction = true;
            else if (event == MessageEnum::MsgDapDownloadAppCnf)
                appDone = true;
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
                send(SysModsEnum::ModuleDap, MessageEnum::MsgDapTunnelDataReq, &tunnel);
            } else if (auto* result = qobject_cast<EventArgsVelaDfuDownloadResultInd*>(args)) {
                chipDone = true;
                chipOk = result->ok;
            }
        }
    }
};

static void report(const char* what, int bytes, double seconds, double pacedBound, double lineBound)
{
    // On a real cable our own time per exchange comes on top of the line bound.
    const double lineEstimate = (lineBound + seconds - pacedBound) / lineBound;
    std::printf("%-20s %7d bytes %8.3f s %8.0f B/s | paced bound %7.3f s ratio %.3f | line bound %7.3f s, "
                "est. ratio %.3f\n",
                what, bytes, seconds, bytes / seconds, pacedBound, seconds / pacedBound, lineBound, lineEstimate);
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
    BenchDriver driver;
    SysModsController modules(&driver, &uart);
    driver.modules = &modules;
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
        QElapsedTimer t;
        t.start();
        driver.send(SysModsEnum::ModuleBlp, MessageEnum::MsgBlpTransferDownloadAgentReq, &request);
        // The driver switches the framing to the agent module when the image is written.
        if (!waitFor([&] { return driver.agentLoaded || driver.errors; }, 600000) || driver.errors)
            return 1;
        const double seconds = t.nsecsElapsed() / 1e9;
        const int blocks = (agentBytes + 237) / 238;
        const double replies = 14.0 + blocks * 8.0;     // info answer (9-byte payload), then 90 82 01 each
        const double requests = 6.0 + blocks * 14.0 + agentBytes + 10.0;
        report("download agent", agentBytes, seconds, replies / WireBytesPerSecond, (replies + requests) / WireBytesPerSecond);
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
        QElapsedTimer t;
        t.start();
        dfu.startTransfer(hexPath);
        if (!waitFor([&] { return driver.chipDone; }, 600000) || !driver.chipOk) {
            std::fprintf(stderr, "connectivity transfer failed\n");
            return 1;
        }
        const double seconds = t.nsecsElapsed() / 1e9;
        const int image = (chipBytes + 3) / 4 * 4;
        const int dataPackets = image / 232 + 1;
        const int frames = 3 + dataPackets + 1;
        const double replies = frames * 14.0;                       // F0 len A8 + 8-byte ack + xor F5
        const double requests = frames * 16.0 + 1 + 8 + 6 + image; // CUP + A8 + vela frame around each payload
        const double pauses = frames * 0.050 + (dataPackets + 1) * 0.050 + 7.0;
        report("connectivity image", image, seconds, pauses + replies / WireBytesPerSecond,
               pauses + (replies + requests + dataPackets * 4.0) / WireBytesPerSecond);
        driver.dfu = nullptr;
    }
    // Application image: A6, blocks of 238, A7, A4; each answer B0 xx 01 is 8 bytes framed.
    {
        EventArgsDapDownloadAppReq request;
        request.romStartAddress = 0x8000;
        request.filePath = appPath;
        QElapsedTimer t;
        t.start();
        driver.send(SysModsEnum::ModuleDap, MessageEnum::MsgDapDownloadAppReq, &request);
        if (!waitFor([&] { return driver.appDone || driver.errors; }, 600000) || driver.errors)
            return 1;
        const double seconds = t.nsecsElapsed() / 1e9;
        const int blocks = (appBytes + 237) / 238;
        const double replies = (blocks + 2) * 8.0;
        const double requests = 12.0 + blocks * 14.0 + appBytes + 10.0 + 6.0;
        const double pauses = 0.050;
        report("application image", appBytes, seconds, pauses + replies / WireBytesPerSecond,
               pauses + (replies + requests) / WireBytesPerSecond);
    }

    emulator.write("quit\n");
    emulator.waitForFinished(3000);
    return 0;
}

#include "bench_firmware.moc"
