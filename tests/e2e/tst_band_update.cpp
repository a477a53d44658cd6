// A band firmware update end to end: the band is found first, then the image
// goes through the bootloader command at 9600 baud and the transfer at 38400
// baud into the watch emulator's band, which rebuilds it and checks its size
// and CRC. The emulator hears only the speed its mode listens at, so a missing
// speed change fails the transfer.

#include "ActionsEnum.h"
#include "BandSession.h"
#include "BusRecorder.h"
#include "Globals.h"
#include "HexImage.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtTest>

namespace {

QString imagePathOf(int type)
{
    Globals* g = Globals::instance();
    return type == BaseDevice::DeviceVelaX ? g->velaXFirmwarePath : g->velaFirmwarePath;
}

int sumOfProgress(const QList<DriverBusMessage>& progress)
{
    // Each report carries the running total; the last one of an attempt is what arrived.
    return progress.isEmpty() ? 0 : progress.last().done;
}

} // namespace

class TestBandUpdate : public QObject
{
    Q_OBJECT

    TimingProfile saved;

    // Finds the band (its probe answered), so the update starts as it would
    // in the program: on a filed driver whose port was left at 9600 baud.
    bool detected(BandSession& s, int type, const QStringList& band)
    {
        if (!s.start(type, band) || !s.waitForReport())
            return false;
        const bool found = s.bus->reports()[0].action == ActionsEnum::ActionDeviceFoundInApplication;
        s.bus->messages.clear();
        return found;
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
        saved = TimingProfile::current();
        TimingProfile::current().bandStartDelay = 100;
        TimingProfile::current().velaPeerAck = 1500;
        TimingProfile::current().velaXPeerAck = 1500;
        TimingProfile::current().bandBootloaderReady = 500;
        TimingProfile::current().bandTransferRestart = 200;
    }

    void cleanupTestCase() { TimingProfile::current() = saved; }

    void cleanup()
    {
        QFile::remove(imagePathOf(BaseDevice::DeviceVela));
        QFile::remove(imagePathOf(BaseDevice::DeviceVelaX));
    }

    void update_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("objcopyOptions");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("attempts");
        const int vela = BaseDevice::DeviceVela;
        const int velaX = BaseDevice::DeviceVelaX;
        const QStringList linear{"--change-addresses", "0x08000000"};
        QTest::newRow("Vela") << vela << 5000 << QStringList() << QStringList() << 1;
        QTest::newRow("VelaX, linear address records, fill bytes") << velaX << 2003 << linear << QStringList() << 1;
        QTest::newRow("exactly two data packets") << vela << 464 << QStringList() << QStringList() << 1;
        QTest::newRow("acknowledgements byte by byte") << velaX << 1000 << QStringList()
                                                       << QStringList{"--fault", "split-bytes"} << 1;
        QTest::newRow("a lost acknowledgement: one silent restart")
            << vela << 3000 << QStringList() << QStringList{"--fault", "withhold-ack=chip:6"} << 2;
    }

    void update()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QStringList, objcopyOptions);
        QFETCH(QStringList, faults);
        QFETCH(int, attempts);
        const QByteArray binary = HexImage::testBytes(size, quint32(size));
        QVERIFY(HexImage::write(imagePathOf(type), binary, objcopyOptions));
        const QByteArray image = HexImage::padded(binary);

        BandSession s;
        QVERIFY(detected(s, type, QStringList{"--band-model", type == BaseDevice::DeviceVela ? "Vela" : "VelaX"} + faults));
        s.band->prepareFirmwareInfoThenStart();
        QVERIFY(s.waitForViews(ActionsEnum::ActionFirmwareUpdateDone, 1, 60000));
        QTest::qWait(300);

        // The band holds exactly the image, and says so (size and CRC checked).
        const QJsonObject band = s.bandState();
        QCOMPARE(QByteArray::fromBase64(band.value("image").toString().toLatin1()), image);
        QCOMPARE(band.value("counters").toObject().value("completed").toInt(), 1);
        QCOMPARE(band.value("counters").toObject().value("enterBootloader").toInt(), 1);
        QCOMPARE(band.value("counters").toObject().value("wrongSpeedChunks").toInt(), 0);
        QCOMPARE(band.value("mode").toString(), QStringLiteral("application"));
        QCOMPARE(BandSession::events(band, {"enter-bootloader"}), QStringList{"enter-bootloader@9600"});
        QStringList frames = BandSession::events(band, {"transfer-frame"});
        frames.removeDuplicates();
        QCOMPARE(frames, QStringList{"transfer-frame@38400"});
        QCOMPARE(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionShowProgress).size(), 1);

        // Progress: 0 of 0 first, then the scanned total; the last attempt's reports add up to it.
        const QList<DriverBusMessage> progress = s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionUpgradeProgress);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress[0].done, 0);
        QCOMPARE(progress[0].total, 0);
        for (int i = 1; i < progress.size(); ++i)
            QCOMPARE(progress[i].total, image.size());
        QCOMPARE(sumOfProgress(progress), image.size());

        // Views 50 once, after the last progress report; no retry question.
        QCOMPARE(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionFirmwareUpdateDone).size(), 1);
        QCOMPARE(s.bus->messages.last().action, int(ActionsEnum::ActionFirmwareUpdateDone));
        QVERIFY(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionAskUpgradeRetry).isEmpty());
        // One bootloader command; a transfer attempt starts with a one-byte hello.
        QCOMPARE(band.value("transfer").toObject().value("tunnelOpens").toInt(), 1);
        int hellos = 0;
        for (const QJsonValue& v : band.value("log").toArray()) {
            const QJsonObject e = v.toObject();
            if (e.value("event").toString() == QLatin1String("transfer-frame") && e.value("length").toInt() == 1)
                ++hellos;
        }
        QCOMPARE(hellos, attempts);
        QCOMPARE(s.band->bandState(), int(BandDevice::BandIdle));
    }

    // The band never enters its bootloader: every attempt fails. Each failed
    // cycle (two transfers) asks to retry, and the views' retry starts the
    // next cycle with the bootloader command; the fifth failure gives up.
    void repeatedFailures()
    {
        BandSession s;
        QVERIFY(detected(s, BaseDevice::DeviceVela, {"--band-model", "Vela", "--fault", "band-stay-in-application"}));
        // The views answer 82 with devices 85, which runs prepareFirmwareInfoThenStart again.
        s.bus->onMessage = [&s](const DriverBusMessage& m) {
            if (m.controller == ControllersEnum::ControllerViews && m.action == ActionsEnum::ActionAskUpgradeRetry)
                QTimer::singleShot(0, s.band.get(), [&s] { s.band->prepareFirmwareInfoThenStart(); });
        };
        s.band->upgradeFirmware();
        QCOMPARE(s.bus->actions(ControllersEnum::ControllerViews), QList<int>{ActionsEnum::ActionAskVelaUpdate});
        // The download the views start writes the image, and its success starts the update.
        QVERIFY(HexImage::write(imagePathOf(BaseDevice::DeviceVela), HexImage::testBytes(100, 5)));
        s.band->prepareFirmwareInfoThenStart();
        QVERIFY(s.waitForViews(ActionsEnum::ActionUpgradeRetriesExhausted, 1, 120000));
        QTest::qWait(300);

        const QList<DriverBusMessage> limit =
            s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionUpgradeRetriesExhausted);
        QCOMPARE(limit.size(), 1);
        QCOMPARE(limit[0].maxRetries, 5);
        QCOMPARE(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionAskUpgradeRetry).size(), 4);
        QCOMPARE(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionShowProgress).size(), 5);
        QVERIFY(s.bus->of(ControllersEnum::ControllerViews, ActionsEnum::ActionFirmwareUpdateDone).isEmpty());
        QCOMPARE(s.band->errorRetries(), 0);

        // Five bootloader commands at 9600; ten transfer starts, and before each
        // restart a raw probe, at 38400 that the band did not hear. The band's
        // application answered the search's probe, then the check before each
        // command and each restart.
        const QJsonObject band = s.bandState();
        QCOMPARE(band.value("counters").toObject().value("enterBootloader").toInt(), 5);
        const QStringList heard = BandSession::events(band, {"enter-bootloader", "wrong-speed", "probe"});
        QCOMPARE(heard.count("enter-bootloader@9600"), 5);
        QCOMPARE(heard.count("wrong-speed@38400"), 15);
        QCOMPARE(heard.count("probe@9600"), 1 + 10);
        QCOMPARE(band.value("counters").toObject().value("completed").toInt(), 0);
    }

    void refusedImage_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::newRow("missing") << QByteArray("-");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no data records") << QByteArray(":00000001FF\r\n");
        QTest::newRow("damaged") << QByteArray(":0400000001020304F1\r\n:00000001FF\r\n");
    }

    void refusedImage()
    {
        QFETCH(QByteArray, content);
        if (content != "-")
            QVERIFY(HexImage::writeText(imagePathOf(BaseDevice::DeviceVelaX), content));
        BandSession s;
        QVERIFY(detected(s, BaseDevice::DeviceVelaX, {"--band-model", "VelaX"}));
        const int before = s.emulator.dumpJson().value("counters").toObject().value("bytesReceived").toInt();
        s.band->prepareFirmwareInfoThenStart();
        QTest::qWait(TimingProfile::current().bandBootloaderReady + 500);
        QCOMPARE(s.bus->actions(ControllersEnum::ControllerViews),
                 (QList<int>{ActionsEnum::ActionShowProgress, ActionsEnum::ActionUpgradeProgress,
                             ActionsEnum::ActionUpgradeFailed, ActionsEnum::ActionEnableAllComponents}));
        QCOMPARE(s.emulator.dumpJson().value("counters").toObject().value("bytesReceived").toInt(), before);
    }
};

QTEST_MAIN(TestBandUpdate)
#include "tst_band_update.moc"
