// The band firmware update up to the band: the question or the shortcut, the
// sizing of the image, the check of the band on the port, the bootloader
// command and the transfer. The test plays the band's bootloader (or another
// band) on a real pseudo-terminal.

#include "ActionsEnum.h"
#include "BusRecorder.h"
#include "DriverBus.h"
#include "ControllersEnum.h"
#include "Globals.h"
#include "HexImage.h"
#include "PtyPeer.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "Vela.h"
#include "VelaX.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

const QByteArray kEnterBootloader = QByteArray::fromHex("F0020015FFEAF0");
const QByteArray kFramedProbe = QByteArray::fromHex("F00200CAFF35F0");
const QByteArray kRawProbePayload = QByteArray::fromHex("CA00");
const QByteArray kAck = QByteArray("vela") + QByteArray::fromHex("010505F0");

// A band frame: F0, the payload's length (u16), the payload, its XOR, F0.
QByteArray bandFrame(const QByteArray& payload)
{
    QByteArray frame = QByteArray::fromHex("F0");
    frame.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    char check = 0;
    for (char c : payload)
        check = char(check ^ c);
    return frame + payload + check + QByteArray::fromHex("F0");
}

// The VelaX application's identify reply and its bootloader's info reply.
QByteArray identifyReply(const QByteArray& text)
{
    return bandFrame(QByteArray::fromHex("1116") + char(text.size()) + text);
}

QByteArray bootloaderInfo(const QByteArray& name)
{
    return bandFrame(QByteArray::fromHex("90810102") + char(name.size()) + name.leftJustified(4, '\0'));
}

std::unique_ptr<BandDevice> makeBand(int type)
{
    if (type == BaseDevice::DeviceVelaX)
        return std::make_unique<VelaX>();
    return std::make_unique<Vela>();
}

QString imagePathOf(int type)
{
    Globals* g = Globals::instance();
    return type == BaseDevice::DeviceVelaX ? g->velaXFirmwarePath : g->velaFirmwarePath;
}

bool& readyFlagOf(int type)
{
    Globals* g = Globals::instance();
    return type == BaseDevice::DeviceVelaX ? g->velaXFirmwareReady : g->velaFirmwareReady;
}

// "views 94", "devices 55", "views 80 0/12"
QStringList describe(const QList<DriverBusMessage>& messages)
{
    QStringList out;
    for (const DriverBusMessage& m : messages) {
        QString text = QStringLiteral("%1 %2")
                           .arg(m.controller == ControllersEnum::ControllerViews ? "views" : "devices")
                           .arg(m.action);
        if (m.total >= 0)
            text += QStringLiteral(" %1/%2").arg(m.done).arg(m.total);
        if (m.maxRetries >= 0)
            text += QStringLiteral(" limit %1").arg(m.maxRetries);
        out << text;
    }
    return out;
}

// A band driver on an open pseudo-terminal (no probing) whose far end plays
// the bootloader: it answers the raw probe as the driver's own band's
// bootloader (or as `framedAnswer` / `rawAnswer` say, when set), and
// acknowledges every transfer frame it receives, except the first
// `silentFrames` ones.
struct UpdateRun
{
    PtyPeer peer;
    std::unique_ptr<BandDevice> band;
    std::unique_ptr<DriverBus> bus;
    QStringList wire;          // "probe@9600", "raw-probe@38400", "command@9600", "frame A5@38400", ...
    QList<QByteArray> payloads;
    int silentFrames = 0;
    QByteArray stream;
    QByteArray framedAnswer;   // to the framed probe; none when empty
    QByteArray rawAnswer;      // to the raw probe; the driver's own bootloader when null
    bool rawSilent = false;

    explicit UpdateRun(int type)
        : band(makeBand(type))
    {
        rawAnswer = type == BaseDevice::DeviceVelaX ? bootloaderInfo("VelaX") : kAck;
        bus = std::make_unique<DriverBus>(band.get());
        band->systemLocation = peer.path();
        band->createSysModController(QSerialPortInfo(), true);
        peer.onChunk = [this](const PtyChunk& chunk) { take(chunk); };
    }

    // What the driver writes may arrive in pieces: each command or frame counts once whole.
    void take(const PtyChunk& chunk)
    {
        stream.append(chunk.bytes);
        for (;;) {
            if (stream.startsWith(kEnterBootloader)) {
                stream.remove(0, kEnterBootloader.size());
                wire << QStringLiteral("command@%1").arg(chunk.speed);
                continue;
            }
            if (stream.startsWith(kFramedProbe)) {
                stream.remove(0, kFramedProbe.size());
                wire << QStringLiteral("probe@%1").arg(chunk.speed);
                if (!framedAnswer.isEmpty())
                    peer.write(framedAnswer);
                continue;
            }
            if (stream.size() >= 8 && stream.startsWith("vela")) {
                const int n = int(qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(stream.constData() + 4)));
                if (stream.size() < n + 10)
                    return;
                const QByteArray payload = stream.mid(8, n);
                stream.remove(0, n + 10);
                if (payload == kRawProbePayload) {
                    wire << QStringLiteral("raw-probe@%1").arg(chunk.speed);
                    if (!rawSilent)
                        peer.write(rawAnswer);
                    continue;
                }
                payloads << payload;
                wire << QStringLiteral("frame %1@%2")
                            .arg(QString::fromLatin1(payload.left(1).toHex().toUpper()))
                            .arg(chunk.speed);
                if (silentFrames > 0)
                    --silentFrames;
                else
                    peer.write(kAck);
                continue;
            }
            const bool maybeMore = QByteArray("vela").startsWith(stream.left(4)) || kEnterBootloader.startsWith(stream)
                || kFramedProbe.startsWith(stream);
            if (stream.isEmpty() || maybeMore)
                return;
            wire << QStringLiteral("other@%1").arg(chunk.speed);
            stream.clear();
        }
    }

    bool waitForAction(int action, int timeoutMs)
    {
        return PtyPeer::waitFor([&] { return bus->actions(ControllersEnum::ControllerViews).contains(action); },
                                timeoutMs);
    }
};

} // namespace

class TestBandUpdate : public QObject
{
    Q_OBJECT

    TimingProfile savedTiming;
    bool savedAuto = true;

    void removeImages()
    {
        for (int type : {int(BaseDevice::DeviceVela), int(BaseDevice::DeviceVelaX)})
            QFile::remove(imagePathOf(type));
    }

private Q_SLOTS:
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        QVERIFY(Globals::instance()->logger);
        QVERIFY(QDir().mkpath(Globals::instance()->workDir));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("objcopy")).isEmpty(),
                 "objcopy (binutils) is needed to make the images");
        savedTiming = TimingProfile::current();
        savedAuto = Globals::instance()->autoFirmwareCheck;
        TimingProfile::current().bandBootloaderReady = 200;
        TimingProfile::current().bandTransferRestart = 150;
        // A bootloader does not hear the framed probe: the check waits this long for it.
        TimingProfile::current().velaPeerAck = 300;
        TimingProfile::current().velaXPeerAck = 300;
    }

    void cleanupTestCase() { TimingProfile::current() = savedTiming; }

    void cleanup()
    {
        Globals::instance()->autoFirmwareCheck = savedAuto;
        Globals::instance()->velaFirmwareReady = false;
        Globals::instance()->velaXFirmwareReady = false;
        removeImages();
    }

    void upgradeFirmware_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("autoCheck");
        QTest::addColumn<bool>("localImage");
        QTest::addColumn<bool>("imageThere");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("imageKept");
        QTest::addColumn<bool>("autoCheckAfter");
        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const QStringList askVela{"views 94"};
        const QStringList askVelaX{"views 95"};
        const QStringList start{"views 99", "views 80 0/0"};

        QTest::newRow("Vela asks, a stale image goes") << vela << false << false << true << askVela << false << false;
        QTest::newRow("Vela asks during the automatic check too")
            << vela << true << false << true << askVela << false << true;
        QTest::newRow("Vela with a local image starts at once") << vela << false << true << true << start << true << false;
        QTest::newRow("Vela keeps the local image during the automatic check")
            << vela << true << true << true << askVela << true << true;
        QTest::newRow("Vela, local flag without a file") << vela << false << true << false << askVela << false << false;
        QTest::newRow("VelaX asks, a stale image goes") << velaX << false << false << true << askVelaX << false << false;
        QTest::newRow("VelaX ends the automatic check quietly")
            << velaX << true << false << true << QStringList{"devices 55"} << true << false;
        QTest::newRow("VelaX with a local image starts at once")
            << velaX << false << true << true << start << true << false;
    }

    void upgradeFirmware()
    {
        QFETCH(int, type);
        QFETCH(bool, autoCheck);
        QFETCH(bool, localImage);
        QFETCH(bool, imageThere);
        QFETCH(QStringList, messages);
        QFETCH(bool, imageKept);
        QFETCH(bool, autoCheckAfter);
        Globals::instance()->autoFirmwareCheck = autoCheck;
        readyFlagOf(type) = localImage;
        if (imageThere)
            QVERIFY(HexImage::write(imagePathOf(type), HexImage::testBytes(40, 1)));

        UpdateRun run(type);
        run.band->upgradeFirmware();
        QCOMPARE(describe(run.bus->messages), messages);
        QCOMPARE(QFileInfo::exists(imagePathOf(type)), imageKept);
        QCOMPARE(Globals::instance()->autoFirmwareCheck, autoCheckAfter);
        // Only the shortcut talks to the band: the check's probes, then the bootloader command at 9600 baud.
        const bool started = messages == QStringList{"views 99", "views 80 0/0"};
        const QStringList wire{"probe@9600", "raw-probe@38400", "command@9600"};
        QVERIFY(PtyPeer::waitFor([&] { return run.wire.size() >= (started ? wire.size() : 1); }, 2000) != !started);
        QCOMPARE(run.wire, started ? wire : QStringList{});
        QCOMPARE(run.band->bandState(), int(BandDevice::BandUpgrade));
    }

    void refusedImage_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-": no file at all
        QTest::addColumn<bool>("logged");
        QTest::newRow("no image") << QByteArray("-") << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("not Intel HEX") << QByteArray("hello band\n") << true;
        QTest::newRow("wrong record checksum") << QByteArray(":0400000001020304F1\r\n:00000001FF\r\n") << true;
        QTest::newRow("no data, only the end") << QByteArray(":00000001FF\r\n") << true;
        QTest::newRow("no end record") << QByteArray(":0400000001020304F2\r\n") << true;
    }

    // The image is checked before the band is told anything.
    void refusedImage()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, logged);
        const QString path = imagePathOf(BaseDevice::DeviceVela);
        if (content != "-")
            QVERIFY(HexImage::writeText(path, content));
        LogMark log;
        log.set();
        UpdateRun run(BaseDevice::DeviceVela);
        run.band->prepareFirmwareInfoThenStart();
        QCOMPARE(describe(run.bus->messages), (QStringList{"views 99", "views 80 0/0", "views 108", "views 89"}));
        PtyPeer::idle(TimingProfile::current().bandBootloaderReady + 200);
        QVERIFY(run.peer.chunks.isEmpty());
        QCOMPARE(run.bus->messages.size(), 4);
        QCOMPARE(log.count("Info", QStringLiteral("Start to upgrade firmware of Quorva VELA.")), 1);
        QCOMPARE(log.count("Error", QStringLiteral("is not a valid Intel HEX image")), logged ? 1 : 0);
    }

    void transfer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("dataBytes");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("silentFrames");
        QTest::newRow("Vela, 10 data bytes make 12") << int(BaseDevice::DeviceVela) << 10 << 12 << 0;
        QTest::newRow("VelaX, two data packets") << int(BaseDevice::DeviceVelaX) << 300 << 300 << 0;
        QTest::newRow("Vela, one lost acknowledgement: a silent restart") << int(BaseDevice::DeviceVela) << 10 << 12 << 1;
    }

    void transfer()
    {
        QFETCH(int, type);
        QFETCH(int, dataBytes);
        QFETCH(int, total);
        QFETCH(int, silentFrames);
        const QByteArray binary = HexImage::testBytes(dataBytes, 7);
        QVERIFY(HexImage::write(imagePathOf(type), binary));
        LogMark log;
        log.set();
        UpdateRun run(type);
        run.silentFrames = silentFrames;
        run.band->prepareFirmwareInfoThenStart();
        QVERIFY(run.waitForAction(ActionsEnum::ActionFirmwareUpdateDone, 20000));
        PtyPeer::idle(200);

        QStringList expected{"views 99", "views 80 0/0"};
        int done = 0;
        for (int left = total; left > 0; left -= 232) {
            done += qMin(left, 232);
            expected << QStringLiteral("views 80 %1/%2").arg(done).arg(total);
        }
        if (total % 232 == 0)
            expected << QStringLiteral("views 80 %1/%2").arg(total).arg(total);
        expected << "views 50";
        QCOMPARE(describe(run.bus->messages), expected);

        // The check's probes, the command at 9600 baud, then the transfer at 38400 without a second command;
        // a restart only once the raw probe named the band's bootloader again.
        QStringList wire{"probe@9600", "raw-probe@38400", "command@9600"};
        for (int i = 0; i < silentFrames; ++i)
            wire << "frame A5@38400" << "raw-probe@38400";
        wire << "frame A5@38400" << "frame 02@38400" << "frame 01@38400";
        for (int left = total; left >= 0; left -= 232) {
            wire << "frame 03@38400";
            if (left < 232)
                break;
        }
        wire << "frame 04@38400";
        QCOMPARE(run.wire, wire);

        QByteArray image;
        for (const QByteArray& p : run.payloads) {
            if (p.startsWith(QByteArray::fromHex("03000000")))
                image.append(p.mid(4));
        }
        QCOMPARE(image, HexImage::padded(binary));
        QCOMPARE(run.band->progressTotal(), total);
        QCOMPARE(run.band->bandState(), int(BandDevice::BandIdle));
        QCOMPARE(log.count("Info", type == BaseDevice::DeviceVela ? QStringLiteral("Start to upgrade firmware of Quorva VELA.")
                                                                  : QStringLiteral("Start to upgrade firmware of Quorva VELAX.")),
                 1);
        // After the update the band's bytes go nowhere.
        run.peer.write(kAck + QByteArray::fromHex("F00200F00131F0"));
        PtyPeer::idle(200);
        QCOMPARE(run.bus->messages.size(), expected.size());
    }

    // Nothing of the update goes out before the search's own probes show the
    // band on the port to be the driver's: its application by the framed
    // probe, else its bootloader by the raw one, each answer read by the
    // search's rules for this band (a Vela's bootloader only by its transfer
    // acknowledgement). Any other band, or silence, ends the update as failed
    // and gives the port up to the search.
    void checkBeforeTheBootloaderCommand_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("serial");         // what the driver learnt
        QTest::addColumn<QByteArray>("framedAnswer");
        QTest::addColumn<QByteArray>("rawAnswer");   // empty: silence
        QTest::addColumn<QString>("answered");       // empty: the band is the driver's
        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const QByteArray velaApp = bandFrame(QByteArray::fromHex("F001"));
        QTest::newRow("Vela, its application answers") << vela << "" << velaApp << QByteArray() << "";
        // A Vela's probes take neither answer of a VelaX: the check goes on
        // to the raw probe, as the search would.
        QTest::newRow("Vela, a VelaX application answers")
            << vela << "" << identifyReply("VelaX,1.2,A123") << QByteArray()
            << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")";
        QTest::newRow("Vela, a VelaX bootloader answers")
            << vela << "" << QByteArray() << bootloaderInfo("VelaX")
            << "an answer that names no Vela (90 81 01 02 05 56 65 6c 61 58; read by the VelaX family's rules: a band's bootloader answers as \"VelaX\")";
        // An info reply is a VelaX bootloader's, whatever name it gives.
        QTest::newRow("Vela, a bootloader's info reply naming Vela")
            << vela << "" << QByteArray() << bootloaderInfo("Vela")
            << "an answer that names no Vela (90 81 01 02 04 56 65 6c 61; read by the VelaX family's rules: a band's bootloader answers as \"Vela\")";
        QTest::newRow("Vela, a VelaX bootloader's name cut to four bytes")
            << vela << "" << QByteArray() << bandFrame(QByteArray::fromHex("9081010204") + "VelaX")
            << "an answer that names no Vela (90 81 01 02 04 56 65 6c 61 58; read by the VelaX family's rules: a band's bootloader answers as \"Vela\")";
        QTest::newRow("Vela, nothing answers") << vela << "" << QByteArray() << QByteArray() << "nothing answers";
        QTest::newRow("VelaX, its application with the serial it gave")
            << velaX << "A123" << identifyReply("VelaX,1.3,A123") << QByteArray() << "";
        QTest::newRow("VelaX, another VelaX in its application")
            << velaX << "A123" << identifyReply("VelaX,1.2,B777") << bootloaderInfo("VelaX")
            << "a band in its application answers as \"VelaX\", serial \"B777\"";
        QTest::newRow("VelaX met without a serial, a VelaX in its application")
            << velaX << "" << identifyReply("VelaX,1.2,B777") << QByteArray() << "";
        QTest::newRow("VelaX, a Vela application answers")
            << velaX << "A123" << velaApp << bootloaderInfo("VelaX") << "a band in its application answers as \"Vela\"";
        QTest::newRow("VelaX, a Vela bootloader answers")
            << velaX << "A123" << QByteArray() << kAck << "a band's bootloader answers as \"Vela\"";
        QTest::newRow("VelaX, a bootloader of another name answers")
            << velaX << "A123" << QByteArray() << bootloaderInfo("VelaY") << "a band's bootloader answers as \"VelaY\"";
    }

    void checkBeforeTheBootloaderCommand()
    {
        QFETCH(int, type);
        QFETCH(QString, serial);
        QFETCH(QByteArray, framedAnswer);
        QFETCH(QByteArray, rawAnswer);
        QFETCH(QString, answered);
        QVERIFY(HexImage::write(imagePathOf(type), HexImage::testBytes(10, 7)));
        LogMark log;
        log.set();
        UpdateRun run(type);
        run.band->serialNumber = serial;
        run.framedAnswer = framedAnswer;
        run.rawAnswer = rawAnswer;
        run.rawSilent = rawAnswer.isEmpty();
        run.band->prepareFirmwareInfoThenStart();
        const QString port = run.band->portName;
        if (answered.isEmpty()) {
            QVERIFY(run.waitForAction(ActionsEnum::ActionFirmwareUpdateDone, 20000));
            QCOMPARE(run.wire.first(), QStringLiteral("probe@9600"));
            QVERIFY(run.wire.contains("command@9600"));
            QCOMPARE(log.count("Info", QStringLiteral("The band on the serial port(") + port
                                           + QStringLiteral(") is the one being updated; the update goes on.")),
                     1);
            return;
        }
        QVERIFY(run.waitForAction(ActionsEnum::ActionUpgradeFailed, 20000));
        PtyPeer::idle(TimingProfile::current().bandBootloaderReady + 200);
        QCOMPARE(describe(run.bus->messages), (QStringList{"views 99", "views 80 0/0", "views 108", "views 89"}));
        // Asked who it is, and nothing more: no bootloader command, no transfer frame.
        for (const QString& sent : run.wire)
            QVERIFY2(sent == "probe@9600" || sent == "raw-probe@38400", qPrintable(sent));
        QVERIFY(run.payloads.isEmpty());
        QCOMPARE(log.count("Error", QStringLiteral("The band on the serial port(") + port
                                        + QStringLiteral(") cannot be shown to be the one being updated (") + answered
                                        + QStringLiteral("); the update ends.")),
                 1);
        // The port is the search's again: it probes whatever is there afresh.
        QVERIFY(run.band->isPortLost());
        QCOMPARE(run.band->bandState(), int(BandDevice::BandIdle));
    }

    // A failed transfer starts again on its own, with no box: only once the
    // band on the port is shown to be the driver's, its bootloader asked
    // first by the raw probe, then its application by the framed one (a band
    // that never entered its bootloader). Another device, or silence, ends
    // the update as the check at its start does.
    void checkBeforeTheSilentRestart_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("rawAnswer");    // empty: silence
        QTest::addColumn<QByteArray>("framedAnswer"); // at the restart; empty: silence
        QTest::addColumn<QStringList>("asked");       // the restart's probes
        QTest::addColumn<QString>("answered");        // empty: the band is the driver's
        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const QByteArray none;
        const QByteArray velaApp = bandFrame(QByteArray::fromHex("F001"));
        const QStringList raw{"raw-probe@38400"};
        const QStringList both{"raw-probe@38400", "probe@9600"};
        QTest::newRow("Vela, its bootloader") << vela << kAck << none << raw << "";
        QTest::newRow("VelaX, its bootloader") << velaX << bootloaderInfo("VelaX") << none << raw << "";
        QTest::newRow("Vela, still in its application") << vela << none << velaApp << both << "";
        QTest::newRow("VelaX, still in its application")
            << velaX << none << identifyReply("VelaX,1.3,A123") << both << "";
        QTest::newRow("Vela, a VelaX bootloader")
            << vela << bootloaderInfo("VelaX") << none << both
            << "an answer that names no Vela (90 81 01 02 05 56 65 6c 61 58; read by the VelaX family's rules: a band's bootloader answers as \"VelaX\")";
        QTest::newRow("Vela, a bootloader's info reply naming Vela")
            << vela << bootloaderInfo("Vela") << none << both << "an answer that names no Vela (90 81 01 02 04 56 65 6c 61; read by the VelaX family's rules: a band's bootloader answers as \"Vela\")";
        QTest::newRow("VelaX, a Vela bootloader") << velaX << kAck << none << raw << "a band's bootloader answers as \"Vela\"";
        QTest::newRow("VelaX, a bootloader of another name")
            << velaX << bootloaderInfo("VelaY") << none << raw << "a band's bootloader answers as \"VelaY\"";
        QTest::newRow("Vela, a VelaX application")
            << vela << none << identifyReply("VelaX,1.2,A123") << both
            << "an answer that names no Vela (11 16 0e 56 65 6c 61 58 2c 31 2e 32 2c 41 31 32; read by the VelaX family's rules: a band in its application answers as \"VelaX\", serial \"A123\")";
        QTest::newRow("VelaX, another VelaX application")
            << velaX << none << identifyReply("VelaX,1.2,B777") << both
            << "a band in its application answers as \"VelaX\", serial \"B777\"";
        QTest::newRow("Vela, nothing answers") << vela << none << none << both << "nothing answers";
    }

    void checkBeforeTheSilentRestart()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, rawAnswer);
        QFETCH(QByteArray, framedAnswer);
        QFETCH(QStringList, asked);
        QFETCH(QString, answered);
        const QByteArray binary = HexImage::testBytes(10, 7);
        QVERIFY(HexImage::write(imagePathOf(type), binary));
        // The peer answers at once: the silent first hello is given up on sooner.
        const TimingProfile saved = TimingProfile::current();
        TimingProfile::current().dfuPeerAck = 800;
        const auto restore = qScopeGuard([&saved] { TimingProfile::current() = saved; });
        LogMark log;
        log.set();
        UpdateRun run(type);
        // The check at the start is answered by the band's application.
        run.band->serialNumber = type == BaseDevice::DeviceVelaX ? QStringLiteral("A123") : QString();
        run.framedAnswer =
            type == BaseDevice::DeviceVelaX ? identifyReply("VelaX,1.3,A123") : bandFrame(QByteArray::fromHex("F001"));
        run.rawAnswer = rawAnswer;
        run.rawSilent = rawAnswer.isEmpty();
        run.silentFrames = 1;
        run.band->prepareFirmwareInfoThenStart();
        // The first transfer starts; what answers the framed probe from now on is the row's.
        QVERIFY(PtyPeer::waitFor([&] { return run.wire.contains("frame A5@38400"); }, 10000));
        run.framedAnswer = framedAnswer;
        const QString port = run.band->portName;
        const QString verdict = QStringLiteral("The band on the serial port(") + port + QStringLiteral(")");
        const QStringList first{"probe@9600", "command@9600", "frame A5@38400"};
        if (answered.isEmpty()) {
            QVERIFY(run.waitForAction(ActionsEnum::ActionFirmwareUpdateDone, 20000));
            QCOMPARE(run.wire.mid(0, 4 + asked.size()), first + asked + QStringList{"frame A5@38400"});
            QByteArray image;
            for (const QByteArray& p : run.payloads) {
                if (p.startsWith(QByteArray::fromHex("03000000")))
                    image.append(p.mid(4));
            }
            QCOMPARE(image, HexImage::padded(binary));
            QCOMPARE(log.count("Info", verdict + QStringLiteral(" is the one being updated; the update goes on.")), 2);
            return;
        }
        QVERIFY(run.waitForAction(ActionsEnum::ActionUpgradeFailed, 20000));
        PtyPeer::idle(TimingProfile::current().bandTransferRestart + 300);
        // The first attempt's hello, then only the probes: no second transfer.
        QCOMPARE(run.wire, first + asked);
        QCOMPARE(describe(run.bus->messages), (QStringList{"views 99", "views 80 0/0", "views 108", "views 89"}));
        QCOMPARE(log.count("Error", verdict + QStringLiteral(" cannot be shown to be the one being updated (") + answered
                                        + QStringLiteral("); the update ends.")),
                 1);
        QVERIFY(run.band->isPortLost());
        QCOMPARE(run.band->bandState(), int(BandDevice::BandIdle));
    }

    // The band is unplugged or the search is reset in the middle of a transfer.
    void deletedDuringTransfer()
    {
        QVERIFY(HexImage::write(imagePathOf(BaseDevice::DeviceVela), HexImage::testBytes(2000, 3)));
        UpdateRun run(BaseDevice::DeviceVela);
        run.band->prepareFirmwareInfoThenStart();
        QVERIFY(PtyPeer::waitFor([&] { return run.payloads.size() >= 4; }, 10000));
        run.band.reset();
        const int seen = run.wire.size();
        PtyPeer::idle(2500);
        QVERIFY(run.wire.size() <= seen + 1);
        QVERIFY(!run.bus->actions(ControllersEnum::ControllerViews).contains(ActionsEnum::ActionFirmwareUpdateDone));
    }
};

QTEST_MAIN(TestBandUpdate)
#include "tst_bandupdate.moc"
