// Reads a whole data set through the serial stack (UartManager, SysModsController,
// frame layer, data protocol) from the watch emulator, chaining each request from
// inside the event that ends the previous one, as a driver does. Prints wall time,
// the wire-time lower bound at 115200 8N1, their ratio, CPU time and peak RSS.
// The bound is the bytes of both directions at 11520 bytes/s: the emulator paces
// each direction, and every exchange is a request answered once it has arrived
// whole, so the two directions never carry bytes at the same time. The data
// protocol mandates no pauses.
//
//   bench_sync <watch-emulator> <dataset.json> [--no-throttle]

#include "BaseDevice.h"
#include "BenchSupport.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MessageEnum.h"
#include "SysModCup.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace {

using namespace Bench;

// A BaseDevice that answers each indication from the controller by sending the next request
// through transferData, so the whole read is one chain started by start() and ended by the daily
// data end indication. The public counters are read by main after the event loop returns.
class BenchDriver : public BaseDevice
{
public:
    // Counts activities whose summary was requested, one per step of nextActivity.
    int activities = 0;
    qint64 points = 0;
    int laps = 0;
    int dailyRecords = 0;
    // Set by main's error handler; main reports success only when done is true and failed is
    // false.
    bool failed = false;
    bool done = false;

    // The list request: the watch answers with one header indication per activity, then the count
    // indication that starts the per-activity chain.
    void start() { send(MessageEnum::MsgRcpActivityListReq, nullptr); }

    void handleMessage(int, int event, QObject* args) override
    {
        switch (event) {
        case MessageEnum::MsgRcpActivityHeaderInd:
            // Headers are kept in arrival order; next counts from 1, so the current activity's
            // header is headers.at(next - 1).
            headers.append(qobject_cast<EventArgsActivity*>(args)->record);
            break;
        case MessageEnum::MsgRcpActivityCountInd:
            // With next at 0, the first nextActivity takes header 0. With two headers the chain
            // runs next = 1, then next = 2, and the third call finds next == size and asks for the
            // daily data count. With no headers it goes straight to the daily data.
            next = 0;
            nextActivity();
            break;
        case MessageEnum::MsgRcpActivitySummaryInd:
        case MessageEnum::MsgRcpMultisportSummaryInd:
            // Both kinds of summary lead to the laps request for the same activity.
            sendActivity(MessageEnum::MsgRcpLapsReq);
            break;
        case MessageEnum::MsgRcpLapInd:
            ++laps;
            break;
        case MessageEnum::MsgRcpLapCountInd:
            sendActivity(MessageEnum::MsgRcpGpsInfoReq);
            break;
        case MessageEnum::MsgRcpGpsCountInd: {
            const int count = qobject_cast<EventArgsActivitySummary*>(args)->count;
            // A track count below 1 means there are no points to ask for, so the chain moves on
            // here; otherwise the GPS end indication moves it on.
            if (count < 1) {
                nextActivity();
                break;
            }
            EventArgsActivityNema nema;
            nema.record = headers.at(next - 1);
            nema.count = count;
            send(MessageEnum::MsgRcpGpsDataReq, &nema);
            break;
        }
        case MessageEnum::MsgRcpGpsPointInd:
            ++points;
            break;
        case MessageEnum::MsgRcpGpsEndInd:
            nextActivity();
            break;
        case MessageEnum::MsgRcpDailyDataCountInd: {
            EventArgsFitnessDataNema nema;
            // The daily data count is passed back in the request for that data.
            nema.count = qobject_cast<EventArgsTotalFitnessDataCount*>(args)->count;
            send(MessageEnum::MsgRcpDailyDataReq, &nema);
            break;
        }
        case MessageEnum::MsgRcpSleepRecordInd:
        case MessageEnum::MsgRcpDailyRecordInd:
            ++dailyRecords;
            break;
        case MessageEnum::MsgRcpDailyDataEndInd:
            // The last step of the chain: quitting the loop returns control to main after exec.
            done = true;
            QCoreApplication::quit();
            break;
        default:
            break;
        }
    }

private:
    // Every request goes to the Rcp module; args may be null for requests without arguments.
    void send(int message, QObject* args) { Q_EMIT transferData(SysModsEnum::ModuleRcp, message, args); }

    void sendActivity(int message)
    {
        EventArgsActivity activity;
        activity.record = headers.at(next - 1);
        send(message, &activity);
    }

    // Advances to the next header and asks for its summary, or, once every header has been read,
    // goes on to the daily data.
    void nextActivity()
    {
        if (next < headers.size()) {
            ++next;
            ++activities;
            sendActivity(MessageEnum::MsgRcpActivitySummaryReq);
        } else {
            send(MessageEnum::MsgRcpDailyDataCountReq, nullptr);
        }
    }

    QList<QJsonObject> headers;
    int next = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // The application object never sees the command line: read it here.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    Globals::setProgramPath(argv[0]);
    Globals* globals = Globals::instance();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_sync <watch-emulator> <dataset.json> [--no-throttle]\n");
        return 2;
    }
    Q_UNUSED(globals);

    QProcess emulator;
    QStringList emuArgs{QStringLiteral("--dataset"), args.at(2)};
    // Without --no-throttle the emulator paces its bytes, which is what makes the ratio to the
    // wire-time bound meaningful.
    if (!args.contains(QStringLiteral("--no-throttle")))
        emuArgs << QStringLiteral("--throttle");
    // Only stdout is read for the PORT line; stderr stays separate so its output never mixes into
    // those lines.
    emulator.setProcessChannelMode(QProcess::SeparateChannels);
    emulator.setReadChannel(QProcess::StandardOutput);
    emulator.start(args.at(1), emuArgs);
    QString port;
    QElapsedTimer wait;
    wait.start();
    // Loading a large data set takes the emulator a while.
    while (port.isEmpty() && wait.elapsed() < 120000 && emulator.state() != QProcess::NotRunning) {
        // Each wait is capped at one second, so the time limit and the emulator's exit are checked
        // again at least once a second.
        emulator.waitForReadyRead(1000);
        while (emulator.canReadLine()) {
            const QString line = QString::fromUtf8(emulator.readLine()).trimmed();
            // The five-character prefix "PORT " is dropped and the rest of the line is the port
            // name.
            if (line.startsWith(QLatin1String("PORT ")))
                port = line.mid(5);
        }
    }
    if (port.isEmpty()) {
        std::fprintf(stderr, "the emulator gave no port\n");
        return 1;
    }

    auto* uart = new UartManager(QSerialPortInfo(), port);
    if (!uart->open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(port));
        return 1;
    }
    BenchDriver driver;
    auto* controller = new SysModsController(&driver, uart);
    // Requests from the driver go to the Rcp module.
    controller->setCupTarget(SysModsEnum::ModuleRcp);
    qint64 bytesIn = 0;
    qint64 bytesOut = 0;
    // bytesIn adds the counts the UART reports as received.
    QObject::connect(uart, &UartManager::transferData, [&bytesIn](const QByteArray&, int n) { bytesIn += n; });
    // bytesOut counts only the data the frame layer hands to the UART module, that is, the framed
    // bytes that go out on the wire.
    QObject::connect(controller->cup, &SysModBase::transferData, [&bytesOut](int target, int, QObject* a) {
        if (target == SysModsEnum::ModuleUart)
            bytesOut += qobject_cast<EventArgsUartDataReq*>(a)->data.size();
    });
    // Any controller error ends the run: the message is printed, the run is marked failed, and
    // exec returns.
    QObject::connect(controller, &SysModsController::errorMessage, [&driver](int code, const QString& text) {
        std::fprintf(stderr, "error 0x%X %s\n", code, qPrintable(text));
        driver.failed = true;
        QCoreApplication::quit();
    });

    // Wall and CPU time cover only the event loop, so the emulator's start-up and the opening of
    // the port are not counted.
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // A zero timer sends the first request only after the event loop is running, so its replies
    // are handled by exec.
    QTimer::singleShot(0, [&driver] { driver.start(); });
    QCoreApplication::exec();
    const double wallSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuStart;

    // The controller was built on uart and is deleted first; uart is closed and deleted after it.
    delete controller;
    uart->close();
    delete uart;
    // The emulator is asked to quit on its stdin and is killed if it has not finished within five
    // seconds.
    emulator.write("quit\n");
    if (!emulator.waitForFinished(5000))
        emulator.kill();

    // For example, 57600 bytes in each direction make 115200 bytes, which at 11520 bytes/s is 10
    // s; a wall time of 12 s then gives a ratio of 1.2.
    const double wireSeconds = double(bytesIn + bytesOut) / kWireBytesPerSecond;
    std::printf("activities=%d laps=%d points=%lld daily=%d bytes_out=%lld bytes_in=%lld\n", driver.activities,
                driver.laps, static_cast<long long>(driver.points), driver.dailyRecords,
                static_cast<long long>(bytesOut), static_cast<long long>(bytesIn));
    // When no bytes were counted, the ratio is printed as 0 to avoid dividing by zero.
    std::printf("wall_s=%.3f wire_s=%.3f ratio=%.4f cpu_s=%.3f peak_rss_kb=%ld\n", wallSeconds, wireSeconds,
                wireSeconds > 0 ? wallSeconds / wireSeconds : 0.0, cpu, peakRssKb());
    return driver.done && !driver.failed ? 0 : 1;
}
