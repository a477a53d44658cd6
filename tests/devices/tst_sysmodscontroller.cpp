// The module router: construction, routing by target, setters, reset, errors,
// and the serial module over a real pseudo-terminal.
#include "BusRecorder.h"
#include "MessageEnum.h"
#include "SysModCup.h"
#include "SysModLocalFile.h"
#include "SysModPcp.h"
#include "SysModRcp.h"
#include "SysModUart.h"
#include "SysModVelaCup.h"
#include "SysModsController.h"
#include "SysModsEnum.h"
#include "UartManager.h"

#include "Globals.h"
#include "SingleObject.h"

#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pseudo-terminal whose master side the test reads and writes.
struct Pty
{
    // File descriptor of the side the test drives; -1 until open() succeeds, and the destructor
    // closes it only when it is set.
    int master = -1;
    // Descriptor of the terminal side whose device path the UART under test opens; it is held open
    // here so the pair stays alive until the destructor.
    int slave = -1;
    QString path;

    // Creates the pair and switches the slave side to raw mode, so the framed bytes pass through
    // unchanged, without echo, line buffering or newline translation, and reach the other side
    // exactly as written.
    bool open()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return false;
        termios t;
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        path = QString::fromLocal8Bit(name);
        return true;
    }

    // Collects master output until at least expected bytes arrive or the timeout passes, and
    // returns whatever arrived. A short result makes the caller's QCOMPARE fail with the partial
    // bytes instead of hanging.
    QByteArray readMaster(int expected, int timeoutMs = 5000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < expected && timer.elapsed() < timeoutMs) {
            // Runs the Qt event loop each round so the code under test can get its pending writes
            // out to the terminal while this loop waits.
            QCoreApplication::processEvents();
            pollfd p{master, POLLIN, 0};
            // Polls for only 50 ms, so both the timeout and the event processing are checked
            // several times a second.
            if (poll(&p, 1, 50) > 0) {
                char buf[512];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, int(n));
            }
        }
        return out;
    }

    // Sends the bytes in one write and checks that all of them were accepted.
    void writeMaster(const QByteArray& bytes) { QCOMPARE(::write(master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }

    // Closing both ends is how the tests simulate the device being unplugged.
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

} // namespace

// Each test builds its own RecordingDevice and controller, so no module state carries from one
// test to the next.
class TestRouter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A module's unit test needs neither Globals nor the credential store behind it.
    void cleanupTestCase() { QVERIFY(!SingleObject<Globals>::exists()); }

    // With no UartManager passed, the UART module is not created, while every other module exists
    // with its default target and state.
    void constructionDefaults()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        QVERIFY(c.cup && c.velaCup && c.blp && c.dap && c.pcp && c.rcp && c.localFile);
        QVERIFY(!c.uart);
        QCOMPARE(c.cup->target, 10);
        QCOMPARE(c.velaCup->target, 19);
        QCOMPARE(c.rcp->target, 3);
        QCOMPARE(c.rcp->state, 1);
        QCOMPARE(c.pcp->state, 0);
        QCOMPARE(c.localFile->target, 3);
        QCOMPARE(c.localFile->prefix, QStringLiteral("TessorArda_"));
    }

    // Hierarchies run from most derived to base. The first known platform class picks the prefix,
    // so Kavrel under Brio gets TessorBrio_. Unknown classes, and the Vela band, fall back to
    // TessorArda_.
    void prefixByClass_data()
    {
        QTest::addColumn<QStringList>("hierarchy");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("CivaPlus") << QStringList{"TessorCivaPlus", "TessorCiva", "BaseDevice"} << "TessorCivaPlus_";
        QTest::newRow("VelaWatch") << QStringList{"VelaWatch", "TessorCiva", "BaseDevice"} << "VelaWatch_";
        QTest::newRow("Civa") << QStringList{"TessorCiva", "BaseDevice"} << "TessorCiva_";
        QTest::newRow("Civa generic") << QStringList{"TessorCivaGeneric", "TessorCiva", "BaseDevice"} << "TessorCiva_";
        QTest::newRow("Brio") << QStringList{"TessorBrio", "BaseDevice"} << "TessorBrio_";
        QTest::newRow("Kavrel on Brio") << QStringList{"KavrelPilot", "TessorBrio", "BaseDevice"} << "TessorBrio_";
        QTest::newRow("Arda") << QStringList{"TessorArda", "BaseDevice"} << "TessorArda_";
        QTest::newRow("Arda generic") << QStringList{"TessorArdaGeneric", "TessorArda", "BaseDevice"} << "TessorArda_";
        QTest::newRow("band") << QStringList{"Vela", "BaseDevice"} << "TessorArda_";
        QTest::newRow("unknown class") << QStringList{"SomethingElse", "QObject"} << "TessorArda_";
        QTest::newRow("unknown class below a platform") << QStringList{"Subclass", "TessorBrio"} << "TessorBrio_";
    }

    void prefixByClass()
    {
        QFETCH(QStringList, hierarchy);
        QFETCH(QString, prefix);
        QCOMPARE(SysModsController::localFilePrefixForHierarchy(hierarchy), prefix);
        // A null device gets the same TessorArda_ fallback.
        QCOMPARE(SysModsController::localFilePrefix(nullptr), QStringLiteral("TessorArda_"));
    }

    // Endpoint targets 13 to 21 are passed straight to the device with message and args untouched.
    // For example, target 13 sends message 1013 and arrives as target 13 with the same args
    // pointer.
    void endpointsReachDevice()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        EventArgsInteger args;
        for (int target = 13; target <= 21; ++target)
            c.handleEvent(target, 1000 + target, &args);
        QCOMPARE(device.messages.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(device.messages[i].target, 13 + i);
            QCOMPARE(device.messages[i].message, 1013 + i);
            QCOMPARE(device.messages[i].object, static_cast<QObject*>(&args));
        }
        // The driver's own emission reaches the router too.
        Q_EMIT device.transferData(15, 714, nullptr);
        // The router is connected to the device's transferData signal, so this emission is
        // recorded as the tenth message.
        QCOMPARE(device.messages.size(), 10);
    }

    // Targets that are neither a module nor an endpoint are dropped silently: nothing reaches the
    // device and nothing is logged.
    void unknownTargetsDropped()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        LogMark log;
        log.set();
        EventArgsCupDataReq req;
        req.payload = hexBytes("16");
        for (int target : {0, 4, 5, 6, 9, 12, 23, -1, 1000})
            c.handleEvent(target, MessageEnum::MsgCupDataReq, &req);
        QVERIFY(device.messages.isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    // Without a UART, the frame PCP builds has nowhere to go, so the error is logged instead.
    void noUartLogsEveryFrame()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        LogMark log;
        log.set();
        // Identity query: PCP frames it, the frame goes to target 1.
        c.handleEvent(SysModsEnum::ModulePcp, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        c.handleEvent(SysModsEnum::ModuleVelaCup, MessageEnum::MsgCupDataReq, nullptr);
        // PCP still moves to state 2 even though its frame could not be sent.
        QCOMPARE(c.pcp->state, 2);
        QCOMPARE(log.count("Error", QStringLiteral("There's no UART management.")), 1);
        QCOMPARE(log.lines().size(), 2);   // the second: VelaCup's message without its payload
    }

    void routesToModules()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        c.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpBeginSessionReq, nullptr);
        QCOMPARE(c.rcp->state, 2);
        // A watch reply through the frame layer to the data module and on to the driver.
        c.setCupTarget(SysModsEnum::ModuleRcp);
        EventArgsUartDataInd ind;
        ind.data = hexBytes("F0050011180339FF" "1BF5");
        // The two bytes after F0 carry the payload length, and the byte before F5 is the XOR of
        // the payload: 11^18^03^39^FF = 0xCC replaces the 1B placeholder.
        ind.data[8] = char(0x11 ^ 0x18 ^ 0x03 ^ 0x39 ^ 0xFF);
        c.handleEvent(SysModsEnum::ModuleCup, MessageEnum::MsgUartDataInd, &ind);
        QCOMPARE(device.codes(), QList<int>{MessageEnum::MsgRcpBeginSessionCnf});
        QCOMPARE(device.messages[0].target, int(SysModsEnum::EndpointRcp));
        // The confirmation returns RCP from state 2 to state 1.
        QCOMPARE(c.rcp->state, 1);
    }

    void errorsForwarded()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        QList<QPair<int, QString>> errors;
        connect(&c, &SysModsController::errorMessage, [&errors](int code, const QString& text) {
            errors.append(qMakePair(code, text));
        });
        // Sending the activity list request while RCP is still in state 2 from the session request
        // produces exactly one error, code 0x20001.
        c.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpBeginSessionReq, nullptr);
        c.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpActivityListReq, nullptr);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0].first, 0x20001);
        // Errors passed in from outside are re-emitted unchanged.
        c.handleErrorMessage(0x10003, QStringLiteral("x"));
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[1], qMakePair(0x10003, QStringLiteral("x")));
    }

    void settersAndReset()
    {
        RecordingDevice device;
        SysModsController c(&device, nullptr);
        c.setCupTarget(11);
        c.setVelaCupTarget(20);
        c.setUartTarget(22);   // no UART module: no effect, no crash
        c.setRcpTarget(2);
        c.setLocalFileTarget(11);
        QCOMPARE(c.cup->target, 11);
        QCOMPARE(c.velaCup->target, 20);
        QCOMPARE(c.rcp->target, 2);
        QCOMPARE(c.localFile->target, 11);

        c.handleEvent(SysModsEnum::ModulePcp, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
        c.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpGpsInfoReq, nullptr);   // no args: dropped
        EventArgsActivity activity;
        c.handleEvent(SysModsEnum::ModuleRcp, MessageEnum::MsgRcpGpsInfoReq, &activity);
        // Both modules are waiting for a peer acknowledgement, so reset has running timers to
        // stop.
        QVERIFY(c.pcp->_t503WaitForPeerAckTimer.isActive());
        QVERIFY(c.rcp->_t309WaitForPeerAckTimer.isActive());
        // Half a frame in the receiver.
        EventArgsUartDataInd half;
        // Header, length 3 and only the first payload byte leave the receiver mid-frame, in state
        // 3.
        half.data = hexBytes("F0030011");
        c.handleEvent(SysModsEnum::ModuleCup, MessageEnum::MsgUartDataInd, &half);
        QCOMPARE(c.cup->rxState, 3);

        // Reset puts the data module's target at 14, not the constructed 10 or the 11 set above,
        // and RCP's back at 3. It clears receiver, timers and states, but keeps the VelaCup and
        // local-file targets set by their setters.
        c.resetModules();
        QCOMPARE(c.cup->target, 14);
        QCOMPARE(c.cup->rxState, 1);
        QCOMPARE(c.cup->rxCount, 0);
        QCOMPARE(c.pcp->state, 0);
        QVERIFY(!c.pcp->_t503WaitForPeerAckTimer.isActive());
        QCOMPARE(c.rcp->state, 1);
        QCOMPARE(c.rcp->target, 3);
        QVERIFY(!c.rcp->_t309WaitForPeerAckTimer.isActive());
        QCOMPARE(c.velaCup->target, 20);
        QCOMPARE(c.localFile->target, 11);

        // The rest of the old frame is noise; the next whole frame goes to endpoint 14.
        EventArgsUartDataInd rest;
        // 18 16 1F F5 would have completed the old frame (11^18^16 = 0x1F). After the reset the
        // receiver waits for F0, so these bytes are skipped and only the following whole frame is
        // delivered.
        rest.data = hexBytes("1816" "1FF5" "F001001616F5");
        c.handleEvent(SysModsEnum::ModuleCup, MessageEnum::MsgUartDataInd, &rest);
        QCOMPARE(device.messages.size(), 1);
        QCOMPARE(device.messages[0].target, 14);
        QCOMPARE(device.messages[0].message, int(MessageEnum::MsgCupDataInd));
        QCOMPARE(device.messages[0].bytes, hexBytes("16"));
    }

    void uartOverPty()
    {
        Pty pty;
        QVERIFY(pty.open());
        // An empty QSerialPortInfo with an explicit path opens the pseudo-terminal by name at the
        // default 115200 baud.
        UartManager uart(QSerialPortInfo(), pty.path);
        QCOMPARE(uart.portName, pty.path);
        QCOMPARE(uart.baudRate, 115200);
        QVERIFY(uart.open());
        QVERIFY(uart.isPortAvailable());
        {
            RecordingDevice device;
            // The inner block destroys the controller and device before the port itself is closed
            // and reopened below.
            SysModsController c(&device, &uart);
            QVERIFY(c.uart);
            QCOMPARE(c.uart->target, 3);
            // Down: identity query framed and written.
            c.handleEvent(SysModsEnum::ModulePcp, MessageEnum::MsgPcpDeviceInfoReq, nullptr);
            // The identity request is payload 16, with checksum 16 since a single byte XORs to
            // itself.
            QCOMPARE(pty.readMaster(6), hexBytes("F001001616F5"));
            // Up: the answer in two pieces.
            const QByteArray reply = hexBytes("1116036162") + hexBytes("63");
            // XOR over the reply: 11^16^03^61^62^63 = 0x64.
            char sum = 0;
            for (char ch : reply)
                sum = char(sum ^ ch);
            QByteArray framed = hexBytes("F00600") + reply;
            framed.append(sum);
            framed.append(char(0xF5));
            // Sending F0 06 00 11 first and waiting until four bytes are counted makes sure the
            // frame really arrives in two reads.
            pty.writeMaster(framed.left(4));
            QTRY_COMPARE_WITH_TIMEOUT(c.cup->rxCount, 4, 5000);
            pty.writeMaster(framed.mid(4));
            QTRY_COMPARE_WITH_TIMEOUT(device.messages.size(), 1, 5000);
            QCOMPARE(device.messages[0].message, int(MessageEnum::MsgPcpDeviceInfoCnf));
            QCOMPARE(device.messages[0].text, QStringLiteral("abc"));
        }
        // A closed port is opened again by a write.
        uart.close();
        QVERIFY(!uart.isOpen());
        // Writing to a closed, still-present port reopens it and sends the byte.
        uart.write(hexBytes("55"));
        QVERIFY(uart.isOpen());
        QCOMPARE(pty.readMaster(1), hexBytes("55"));
        // The new rate is stored, and open() succeeds with it.
        uart.setBaudRate(9600);
        QCOMPARE(uart.baudRate, 9600);
        QVERIFY(uart.open());
    }

    void unplugClosesPort()
    {
        // Held on the heap so the pair can be destroyed while the UART is still attached.
        auto* pty = new Pty;
        QVERIFY(pty->open());
        UartManager uart(QSerialPortInfo(), pty->path);
        QSignalSpy lost(&uart, &UartManager::portLost);
        QVERIFY(uart.open());
        LogMark log;
        log.set();
        // The watch side goes: both ends of the pair are closed.
        delete pty;
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY(!uart.isOpen());
        QVERIFY(!uart.isPortAvailable());
        // Losing the port is logged once, as an error.
        QCOMPARE(log.count("Error", QStringLiteral("is gone")), 1);
        // Nothing spins or reopens afterwards.
        uart.write(hexBytes("01"));
        QVERIFY(!uart.isOpen());
        // The wait gives any retry loop time to run; the signal count must still be one.
        QTest::qWait(100);
        QCOMPARE(lost.count(), 1);
    }

    // A lost port is back only once its path opens again: while nothing is
    // there it stays lost and writes go nowhere; a device plugged in on the
    // same path opens and takes the bytes.
    void lostPortOpensAgainOnItsPath()
    {
        // A symlink in a temporary directory gives a stable path that can point to a different
        // pseudo-terminal later.
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("watch"));
        auto* first = new Pty;
        QVERIFY(first->open());
        QVERIFY(QFile::link(first->path, link));
        UartManager uart(QSerialPortInfo(), link);
        QSignalSpy lost(&uart, &UartManager::portLost);
        QVERIFY(uart.open());
        delete first;
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        // With the link gone, nothing exists at the path.
        QVERIFY(QFile::remove(link));

        QVERIFY(!uart.open());
        QVERIFY(!uart.isPortAvailable());
        uart.write(hexBytes("01"));
        QVERIFY(!uart.isOpen());

        Pty second;
        QVERIFY(second.open());
        // The same path now leads to a new pair, and open() succeeds through it.
        QVERIFY(QFile::link(second.path, link));
        QVERIFY(uart.open());
        QVERIFY(uart.isPortAvailable());
        uart.write(hexBytes("55"));
        QCOMPARE(second.readMaster(1), hexBytes("55"));
    }
};

// QTEST_MAIN supplies the application object needed for processEvents, the signal spies and QTRY
// waits.
QTEST_MAIN(TestRouter)
#include "tst_sysmodscontroller.moc"
