// How a band driver identifies what is on its port: the test plays the band on
// a real pseudo-terminal, answers the two probes with the bytes of each row and
// checks the one report, the speeds the probes went out at and the waits.

#include "ActionsEnum.h"
#include "BusRecorder.h"
#include "DriverBus.h"
#include "ControllersEnum.h"
#include "Globals.h"
#include "PtyPeer.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "Vela.h"
#include "VelaX.h"

#include <QtTest>

#include <memory>

namespace {

// The exact bytes of the driver's framed probe, which take() matches incoming data against.
const QByteArray kFramedProbe = QByteArray::fromHex("F00200CAFF35F0");
// The raw probe, which the driver sends after the framed one gets no deciding answer. The rows
// expect it at 38400.
const QByteArray kRawProbe = QByteArray("vela") + QByteArray::fromHex("02000000CA00CAF0");
// A reply to the raw probe: a Vela driver reports a bootloader on it, a VelaX driver another
// model.
const QByteArray kAck = QByteArray("vela") + QByteArray::fromHex("010505F0");

// Frames a payload the way the band replies: F0, the payload length as low byte then high byte,
// the payload, the XOR of its bytes, then F0. For example, payload F0 01 gives F0 02 00 F0 01 F1
// F0.
QByteArray bandFrame(const QByteArray& payload)
{
    QByteArray out;
    out.append(char(0xF0));
    out.append(char(payload.size() & 0xFF));
    out.append(char(payload.size() >> 8));
    out.append(payload);
    char x = 0;
    for (char c : payload)
        x ^= c;
    out.append(x);
    out.append(char(0xF0));
    return out;
}

// Builds an identity reply from 11 16, a length byte and the text. n defaults to the text size,
// and rows pass n to declare a length that does not match; char(n) keeps only the low 8 bits.
QByteArray identify(const QByteArray& text, int n = -1)
{
    return bandFrame(QByteArray::fromHex("1116") + char(n < 0 ? text.size() : n) + text);
}

// A bootloader reply made of the header bytes from hex, a count byte and the name. An n of -1
// becomes FF.
QByteArray bootloaderInfo(const QByteArray& head, int n, const QByteArray& name)
{
    return bandFrame(QByteArray::fromHex(head) + char(n) + name);
}

// Any type other than VelaX yields a Vela driver.
std::unique_ptr<BandDevice> makeBand(int type)
{
    if (type == BaseDevice::DeviceVelaX)
        return std::make_unique<VelaX>();
    return std::make_unique<Vela>();
}

// One driver on one pseudo-terminal whose far end answers the probes.
struct BandOnPty
{
    // The far end of a pseudo-terminal, played by the test; its path becomes the driver's port.
    PtyPeer peer;
    std::unique_ptr<BandDevice> band;
    std::unique_ptr<DriverBus> bus;
    // Written back only when non-empty; an empty answer leaves that probe unanswered.
    QByteArray framedAnswer;
    QByteArray rawAnswer;
    QStringList probes; // "framed@9600", "raw@38400", or "other@<speed>"
    // Bytes not yet matched to a whole probe.
    QByteArray pending;

    explicit BandOnPty(int type)
        : band(makeBand(type))
    {
        // Built on the driver, and its reports() and messages are what the tests read.
        bus = std::make_unique<DriverBus>(band.get());
        band->systemLocation = peer.path();
        // Every chunk the driver writes goes through take().
        peer.onChunk = [this](const PtyChunk& chunk) { take(chunk); };
    }

    // A probe may arrive in pieces: it counts, at the speed of its last piece, once whole.
    void take(const PtyChunk& chunk)
    {
        pending.append(chunk.bytes);
        // Loops so that one chunk holding several probes records each of them.
        for (;;) {
            if (pending.startsWith(kFramedProbe)) {
                pending.remove(0, kFramedProbe.size());
                probes << QStringLiteral("framed@%1").arg(chunk.speed);
                if (!framedAnswer.isEmpty())
                    peer.write(framedAnswer);
            } else if (pending.startsWith(kRawProbe)) {
                pending.remove(0, kRawProbe.size());
                probes << QStringLiteral("raw@%1").arg(chunk.speed);
                if (!rawAnswer.isEmpty())
                    peer.write(rawAnswer);
            } else if (!pending.isEmpty() && !kFramedProbe.startsWith(pending) && !kRawProbe.startsWith(pending)) {
                probes << QStringLiteral("other@%1").arg(chunk.speed);
                pending.clear();
            } else {
                // A partial probe stays in pending until the rest arrives. For example, a chunk of
                // F0 02 returns here, and the chunk with the other five bytes records framed at
                // its own speed.
                return;
            }
        }
    }

    bool waitForReport(int timeoutMs = 10000)
    {
        // True once the bus holds a report, false after timeoutMs, which is 10 s by default.
        return PtyPeer::waitFor([this] { return !bus->reports().isEmpty(); }, timeoutMs);
    }
};

} // namespace

class TestBandDetection : public QObject
{
    Q_OBJECT

    TimingProfile saved;

private Q_SLOTS:
    void initTestCase()
    {
        // The store is set before Globals::instance() is first called below, and it is static so
        // it lives for the whole process.
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        QVERIFY(Globals::instance()->logger);
        saved = TimingProfile::current();
        // Shorter waits keep each row quick, and replies checks its timings against these same
        // values.
        TimingProfile::current().bandStartDelay = 150;
        TimingProfile::current().velaPeerAck = 400;
        TimingProfile::current().velaXPeerAck = 600;
    }

    // Puts back the profile saved in initTestCase, so later code sees the defaults again.
    void cleanupTestCase() { TimingProfile::current() = saved; }

    void identity()
    {
        Vela vela;
        // A fresh driver carries its model's identity and is still waiting for identification.
        QCOMPARE(vela.deviceType, int(BaseDevice::DeviceVela));
        QCOMPARE(vela.modelCode, QStringLiteral("Vela"));
        QCOMPARE(vela.modelName, QStringLiteral("Vela"));
        QCOMPARE(vela.deviceName, QStringLiteral("Vela"));
        QVERIFY(vela.identificationPending);
        VelaX velaX;
        QCOMPARE(velaX.deviceType, int(BaseDevice::DeviceVelaX));
        QCOMPARE(velaX.modelCode, QStringLiteral("VelaX"));
        QCOMPARE(velaX.deviceName, QStringLiteral("VelaX"));
    }

    void replies_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("framedAnswer");
        QTest::addColumn<QByteArray>("rawAnswer");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("probes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("serial");

        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const int app = ActionsEnum::ActionDeviceFoundInApplication;
        const int boot = ActionsEnum::ActionDeviceFoundInBootloader;
        const int other = ActionsEnum::ActionOtherModelFound;
        const int none = ActionsEnum::ActionDeviceNoAnswer;
        // framedOnly means the framed reply settled the matter; both means the driver went on to
        // the raw probe at 38400.
        const QStringList framedOnly{"framed@9600"};
        const QStringList both{"framed@9600", "raw@38400"};
        const QByteArray noAnswer;

        QTest::newRow("Vela application") << vela << bandFrame(QByteArray::fromHex("F001")) << noAnswer << app
                                          << "Vela" << framedOnly << "" << "";
        QTest::newRow("Vela application, payload F0 alone")
            << vela << bandFrame(QByteArray::fromHex("F0")) << noAnswer << app << "Vela" << framedOnly << "" << "";
        // There is no framed reply, so the raw probe follows and kAck makes it a bootloader.
        QTest::newRow("Vela bootloader") << vela << noAnswer << kAck << boot << "Vela" << both << "" << "";
        // A Vela driver treats a VelaX identity as no answer and still sends the raw probe.
        QTest::newRow("Vela: another framed answer, then the bootloader")
            << vela << identify("VelaX,1.2,A123") << kAck << boot << "Vela" << both << "" << "";
        // A frame in reply to the raw probe is not what a Vela driver accepts, so nothing is
        // found.
        QTest::newRow("Vela: the raw probe answered by a frame")
            << vela << noAnswer << bootloaderInfo("90810102", 5, "VelaX") << none << "Vela" << both << "" << "";
        QTest::newRow("Vela silent") << vela << noAnswer << noAnswer << none << "Vela" << both << "" << "";

        QTest::newRow("VelaX identity") << velaX << identify("VelaX,1.2,A123") << noAnswer << app << "VelaX"
                                        << framedOnly << "1.2" << "A123";
        QTest::newRow("VelaX identity, model alone")
            << velaX << identify("VelaX") << noAnswer << app << "VelaX" << framedOnly << "" << "";
        // The text ends at the 00 byte, leaving only VelaX, with no version and no serial.
        QTest::newRow("VelaX identity cut at its first 00")
            << velaX << identify(QByteArray("VelaX\0,9.9,Z", 12)) << noAnswer << app << "VelaX" << framedOnly << ""
            << "";
        // A length of 12 cuts the 14-byte text to VelaX,2.0,S9.
        QTest::newRow("VelaX identity longer than announced")
            << velaX << identify("VelaX,2.0,S9xx", 12) << noAnswer << app << "VelaX" << framedOnly << "2.0" << "S9";
        // A length of 200, past the end, takes the text up to the end of the payload.
        QTest::newRow("VelaX identity length beyond the payload")
            << velaX << identify("VelaX,2.0,S9", 200) << noAnswer << app << "VelaX" << framedOnly << "2.0" << "S9";
        QTest::newRow("VelaX identity naming a Vela")
            << velaX << identify("Vela,1.0,B1") << noAnswer << other << "Vela" << framedOnly << "" << "";
        // A header with no length and no text counts as another model with an empty code.
        QTest::newRow("VelaX identity of two bytes")
            << velaX << bandFrame(QByteArray::fromHex("1116")) << noAnswer << other << "" << framedOnly << "" << "";
        // VelaX does not take a Vela application reply for itself: the result is another model
        // with no code, and no raw probe is sent.
        QTest::newRow("VelaX meets a Vela application")
            << velaX << bandFrame(QByteArray::fromHex("F001")) << noAnswer << other << "" << framedOnly << "" << "";
        QTest::newRow("VelaX meets a Vela bootloader") << velaX << noAnswer << kAck << other << "" << both << "" << "";
        QTest::newRow("VelaX bootloader")
            << velaX << noAnswer << bootloaderInfo("90810102", 5, "VelaX") << boot << "VelaX" << both << "" << "";
        // An n of -1 gives FF, and the trailing 00 bytes after the name are dropped.
        QTest::newRow("VelaX bootloader, name to the end")
            << velaX << noAnswer << bootloaderInfo("90810102", -1, QByteArray("VelaX\0\0", 7)) << boot << "VelaX"
            << both << "" << "";
        QTest::newRow("VelaX bootloader naming another model")
            << velaX << noAnswer << bootloaderInfo("90810102", 4, "Vela") << other << "Vela" << both << "" << "";
        // One header byte different makes the reply unrecognised.
        QTest::newRow("VelaX bootloader info with 01 for 02")
            << velaX << noAnswer << bootloaderInfo("90810101", 5, "VelaX") << none << "VelaX" << both << "" << "";
        QTest::newRow("VelaX bootloader info too short")
            << velaX << noAnswer << bootloaderInfo("90810102", 3, "Vel") << none << "VelaX" << both << "" << "";
        // Both probes go out when the framed reply starts with 11 but is no identity.
        QTest::newRow("VelaX: 11 with another second byte")
            << velaX << bandFrame(QByteArray::fromHex("1117")) << noAnswer << none << "VelaX" << both << "" << "";
        QTest::newRow("VelaX silent") << velaX << noAnswer << noAnswer << none << "VelaX" << both << "" << "";
    }

    void replies()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, framedAnswer);
        QFETCH(QByteArray, rawAnswer);
        QFETCH(int, action);
        QFETCH(QString, code);
        QFETCH(QStringList, probes);
        QFETCH(QString, version);
        QFETCH(QString, serial);

        // Set before the driver runs, so the count below covers this run.
        LogMark log;
        log.set();
        BandOnPty run(type);
        QVERIFY(run.peer.isValid());
        run.framedAnswer = framedAnswer;
        run.rawAnswer = rawAnswer;
        // false lets the driver probe; noProbeSendsNothing passes true.
        run.band->createSysModController(QSerialPortInfo(), false);
        // The port opens at the model's own speed, Vela 9600 and VelaX 115200, even though the
        // probes go out at 9600 and 38400.
        QCOMPARE(run.peer.speed(), type == BaseDevice::DeviceVela ? 9600 : 115200);
        QVERIFY(run.waitForReport());
        // Replies that come after the report change nothing.
        run.peer.write(bandFrame(QByteArray::fromHex("F001")) + kAck + identify("VelaX,1,2"));
        PtyPeer::idle(300);

        const QList<DriverBusMessage> reports = run.bus->reports();
        // Exactly one report and no other message, even with the late replies.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].action, action);
        QCOMPARE(reports[0].modelCode, code);
        QCOMPARE(reports[0].device, run.band.get());
        QCOMPARE(reports[0].portName, run.peer.path());
        QCOMPARE(run.bus->messages.size(), 1);
        QCOMPARE(run.probes, probes);
        QCOMPARE(run.band->firmwareVersion, version);
        QCOMPARE(run.band->serialNumber, serial);
        // The driver is back to idle after reporting.
        QCOMPARE(run.band->bandState(), int(BandDevice::BandIdle));
        if (type == BaseDevice::DeviceVelaX && action == ActionsEnum::ActionDeviceFoundInApplication)
            QCOMPARE(log.count("Info", serial + QStringLiteral(" connects to PC with version ") + version), 1);

        // The waits before the report: the start delay, and one answer wait per unanswered probe.
        const TimingProfile& t = TimingProfile::current();
        // For example, VelaX silent needs at least 150 + 600 + 600 = 1350 ms. Vela bootloader
        // needs 150 + 400 = 550 ms, because its raw probe was answered.
        const int ack = type == BaseDevice::DeviceVela ? t.velaPeerAck : t.velaXPeerAck;
        int least = t.bandStartDelay;
        if (framedAnswer.isEmpty())
            least += ack;
        if (probes.size() == 2 && rawAnswer.isEmpty())
            least += ack;
        QVERIFY2(reports[0].atMs >= least, qPrintable(QStringLiteral("%1 ms").arg(reports[0].atMs)));
    }

    void noProbeSendsNothing()
    {
        BandOnPty run(BaseDevice::DeviceVela);
        run.framedAnswer = bandFrame(QByteArray::fromHex("F001"));
        // With true the controller exists, but nothing may be sent.
        run.band->createSysModController(QSerialPortInfo(), true);
        QVERIFY(run.band->sysModsController);
        // Waits longer than a full probe run would take: 150 + 2 × 400 + 200 = 1150 ms with the
        // shortened profile.
        PtyPeer::idle(TimingProfile::current().bandStartDelay + 2 * TimingProfile::current().velaPeerAck + 200);
        QVERIFY(run.peer.chunks.isEmpty());
        QVERIFY(run.bus->messages.isEmpty());
    }

    void portThatCannotOpen_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("Vela") << int(BaseDevice::DeviceVela);
        QTest::newRow("VelaX") << int(BaseDevice::DeviceVelaX);
    }

    void portThatCannotOpen()
    {
        QFETCH(int, type);
        LogMark log;
        log.set();
        std::unique_ptr<BandDevice> band = makeBand(type);
        DriverBus bus(band.get());
        // A path in the temp folder that is never created, so opening it fails.
        const QString path = QDir::temp().filePath(QStringLiteral("no-such-band-port"));
        band->systemLocation = path;
        band->createSysModController(QSerialPortInfo(), false);
        // Reported at once, from inside the call, and nothing runs afterwards.
        QCOMPARE(bus.actions(ControllersEnum::ControllerDevices), QList<int>{ActionsEnum::ActionDeviceNoAnswer});
        QCOMPARE(bus.messages[0].portName, path);
        // No controller is kept after the failed open.
        QVERIFY(!band->sysModsController);
        QCOMPARE(log.count("Info", QStringLiteral("The serial port(") + path + QStringLiteral(") cannot open.")), 1);
        // Idles past the start delay to show that no timer fires later.
        PtyPeer::idle(TimingProfile::current().bandStartDelay + 100);
        QCOMPARE(bus.messages.size(), 1);
    }

    // Deleting a driver while it waits for an answer stops everything it started.
    void deletedWhileProbing()
    {
        BandOnPty run(BaseDevice::DeviceVelaX);
        run.band->createSysModController(QSerialPortInfo(), false);
        // Waits for the framed probe, so the driver is deleted in the middle of its answer wait.
        QVERIFY(PtyPeer::waitFor([&] { return !run.probes.isEmpty(); }, 5000));
        run.band.reset();
        // Longer than the VelaX answer wait, after which the raw probe would have gone out.
        PtyPeer::idle(TimingProfile::current().velaXPeerAck + 200);
        // Only the framed probe went out; neither the raw probe nor a report followed.
        QCOMPARE(run.probes, QStringList{"framed@9600"});
        QVERIFY(run.bus->messages.isEmpty());
    }

    void readings_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        // identifyText reads the third byte as the text length, after the two header bytes.
        QTest::newRow("text as announced") << QByteArray::fromHex("111603") + "abc" << "abc";
        QTest::newRow("only the header") << QByteArray::fromHex("1116") << "";
        // A length of zero gives empty text even when bytes follow.
        QTest::newRow("length zero") << QByteArray::fromHex("111600") + "abc" << "";
        // A length past the payload is clamped to its end.
        QTest::newRow("length beyond the payload") << QByteArray::fromHex("1116FF") + "abc" << "abc";
        QTest::newRow("cut at 00") << QByteArray::fromHex("111605") + QByteArray("ab\0cd", 5) << "ab";
        // Bytes above 7F read as Latin-1 characters.
        QTest::newRow("Latin-1") << QByteArray::fromHex("111602E9FC") << QString::fromLatin1("\xE9\xFC");
    }

    void readings()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        QCOMPARE(BandReplies::identifyText(payload), text);
    }
};

QTEST_MAIN(TestBandDetection)
#include "tst_banddetection.moc"
