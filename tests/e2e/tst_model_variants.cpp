// Every serial watch model the search files, end to end: the emulator answers
// the model's identity, the real search files the driver of that model, the
// driver syncs the example data set to the stand-in service under the model's
// own names (source name, raw-log names), the watch keeps nothing the service
// has, and the firmware check asks the version service on the model's own path.
// A watch naming the code of KavrelPilot or of a generic model is taken for a
// band, like any code the search does not know, and nothing is filed.
#include "DriverSession.h"

#include "ModelTable.h"
#include "SerialWatchDriver.h"
#include "TimingProfile.h"

#include <QJsonArray>
#include <QtTest>

namespace {

using A = ActionsEnum;

} // namespace

class TestModelVariants : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void open(const QUrl&) {}

private Q_SLOTS:
    void initTestCase()
    {
        DriverSession::setUpGlobals();
        QVERIFY(QDir().mkpath(Globals::instance()->activitiesDirPath));
        // The band probes a port goes through when its watch names no model the search knows.
        TimingProfile& timing = TimingProfile::current();
        timing.bandStartDelay = 100;
        timing.velaPeerAck = 800;
        timing.velaXPeerAck = 800;
    }

    void everyModel_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("platform");
        QTest::newRow("arda") << "arda" << "TessorArda" << "TessorArda";
        QTest::newRow("brio") << "brio" << "TessorBrio" << "TessorBrio";
        QTest::newRow("civa") << "civa" << "TessorCiva" << "TessorCiva";
        QTest::newRow("civc") << "civc" << "VelaWatch" << "TessorCiva";
        QTest::newRow("civp") << "civp" << "TessorCivaPlus" << "TessorCiva";
    }

    void everyModel()
    {
        QFETCH(QString, code);
        QFETCH(QString, className);
        QFETCH(QString, platform);
        const ModelInfo* row = ModelTable::byClassName(className);
        QVERIFY(row);
        const QString serial = QStringLiteral("SN%1").arg(row->deviceType);
        const QString version = QStringLiteral("1.02.05");

        DriverSession session(this);
        QVERIFY(session.startService());
        QVERIFY(session.startWatch({"--identity", QStringList{code, version, serial}.join(QLatin1Char(',')),
                                    "--dataset", exampleDataSet()}));
        session.startControllers();
        LogSince log;
        log.mark();
        QVERIFY(session.findWatch());

        // Filed as its own class by the search.
        auto* driver = qobject_cast<SerialWatchDriver*>(session.devices->currentDevice(false));
        QVERIFY(driver);
        QCOMPARE(QString(driver->metaObject()->className()), className);
        QVERIFY(driver->inherits(platform.toLatin1()));
        QCOMPARE(driver->deviceType, row->deviceType);
        QCOMPARE(driver->modelCode, code);
        QCOMPARE(driver->deviceName, className);
        QCOMPARE(driver->sourceName(), QString(row->sourceName));
        QCOMPARE(driver->serialNumber, serial);
        QCOMPARE(Globals::instance()->currentDeviceType, row->deviceType);
        QCOMPARE(log.messages("Info").filter("Get one "),
                 QStringList{QStringLiteral("Get one %1 in %2.").arg(className, session.emulator.portPath())});
        QStringList images;
        for (const char* name : {row->connectivityImage, row->assetsImage, row->unifontImage, row->appImage})
            if (*name)
                images.append(QDir(Globals::instance()->workDir).absoluteFilePath(QLatin1String(name)));
        QStringList paths = driver->imagePaths();
        std::sort(images.begin(), images.end());
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, images);

        // Synchronised under its own names.
        const BusCopy result = session.sync();
        QCOMPARE(result.action, int(A::ActionSyncDataSucceeded));
        QCOMPARE(result.added, 9);
        // The Civa models name their recordings after their class, the others after their platform;
        // TessorArda's daily upload carries the source name beside "inputData".
        const bool civa = platform == QLatin1String("TessorCiva");
        const bool arda = platform == QLatin1String("TessorArda");
        const auto uploads = session.serviceRequests(QStringLiteral("/v20161123/runApp/activity"));
        QCOMPARE(uploads.size(), 9);
        for (const auto& upload : uploads)
            QCOMPARE(upload.second.object().value("sourceName"), QJsonValue(QString(row->sourceName)));
        for (const auto& upload : session.serviceRequests(QStringLiteral("/vela/"))) {
            const QJsonObject body = upload.second.object();
            const QJsonObject holder = arda ? body : body.value("inputData").toArray().at(0).toObject();
            QCOMPARE(holder.value("sourceName"), QJsonValue(QString(row->sourceName)));
        }
        const QDir activities(Globals::instance()->activitiesDirPath);
        const QString logPrefix = (civa ? className : platform) + QLatin1Char('_') + serial + QLatin1Char('_');
        QCOMPARE(activities.entryList({logPrefix + QStringLiteral("*.log")}, QDir::Files).size(), 9);
        QCOMPARE(activities.entryList({QStringLiteral("Daily_Data_") + logPrefix + QStringLiteral("*")}, QDir::Files).size(),
                 arda ? 0 : 1);
        const QJsonObject app = session.applicationDump();
        QCOMPARE(app.value("removedActivities").toArray().size(), 9);
        QCOMPARE(app.value("dataset").toObject().value("activities").toArray().size(), 0);

        // Its firmware check asks for its own model.
        session.ask(A::ActionUpgradeFirmware);
        QVERIFY(waitUntil([&]() { return session.count(1, A::ActionFirmwareAlreadyLatest) == 1; }));
        const QList<BusCopy> asked = session.bus.to(3, A::ActionCheckFirmwareVersion);
        QCOMPARE(asked.size(), 1);
        const QString path = session.service.lastRequest().value("path").toString();
        QVERIFY2(path.startsWith(QLatin1String(row->versionPath) + version + QStringLiteral("&lang=")), qPrintable(path));
    }

    void variantCodeIsNotFiled_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"kav1", "TS01", "TS02", "TS03", "TS04", "TS05"})
            QTest::newRow(code) << code;
    }

    void variantCodeIsNotFiled()
    {
        QFETCH(QString, code);
        DriverSession session(this);
        QVERIFY(session.startWatch({"--identity", code + QStringLiteral(",1.02.05,SN0008"), "--dataset", exampleDataSet()}));
        session.startControllers();
        LogSince log;
        log.mark();
        session.devices->startSearching();
        const QString port = session.emulator.portPath();
        QVERIFY(waitUntil([&]() { return !log.messages("Info").filter(QStringLiteral(" answers on ")).isEmpty(); },
                          30000));
        QCOMPARE(log.messages("Info").filter(QStringLiteral(" answers on ")),
                 QStringList{QStringLiteral("No known device answers on %1.").arg(port)});
        QVERIFY(Globals::instance()->deviceCheckDone);
        QCOMPARE(session.devices->connectedDeviceCount(), 0);
        QVERIFY(log.messages("Info").filter(QStringLiteral("Get one ")).isEmpty());
        // The probe heard the code; the Vela probe, then the VelaX probe, heard nothing.
        const QList<BusCopy> named = session.bus.to(2, A::ActionOtherModelFound);
        QCOMPARE(named.size(), 1);
        QCOMPARE(named.first().modelCode, code);
        QCOMPARE(session.count(2, A::ActionDeviceNoAnswer), 2);
        QCOMPARE(session.count(2, A::ActionDeviceFoundInApplication), 0);
        // No driver of the code's own asked the watch again, and its clock was never set.
        const QJsonObject dump = session.emulator.dumpJson();
        QCOMPARE(requestCount(dump, "identity"), 1);
        QCOMPARE(dump.value("roles").toObject().value("application").toObject().value("syncedTimes").toArray().size(), 0);
    }
};

QTEST_MAIN(TestModelVariants)
#include "tst_model_variants.moc"
