// The demo's firmware update: the package tools/fake-service/make-demo-package.py
// makes, served by the stand-in service, installed on the watch emulator started
// with the options the generator writes for scripts/demo.sh and the demo's data
// set, through the real controllers and drivers. As a user of the demo would:
// import first (the update refuses a watch that still holds activities), then
// update; the watch must end holding the package's images and reporting its
// version, and the generator must give the same bytes on every run.

#include "DemoPackage.h"
#include "IntelHexInputStream.h"
#include "SafeZip.h"
#include "UpdateRun.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using A = ActionsEnum;

namespace {

using DemoPackage::generate;

} // namespace

class TestDemoFirmwareUpdate : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    // The activity page the program opens after the import.
    void open(const QUrl&) {}

private Q_SLOTS:
    void initTestCase()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        FirmwareSession::setUpProgram();
        // The demo's user, signed in, so that the import can upload.
        Globals* globals = Globals::instance();
        globals->account = QStringLiteral("demo@quorva.test");
        globals->password = QStringLiteral("demo1234");
        globals->gid = QStringLiteral("10001");
    }
    void cleanupTestCase()
    {
        FirmwareSession::stopSharedService();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void generatorIsDeterministic()
    {
        QTemporaryDir one(QDir::tempPath() + QStringLiteral("/quorva-demo-package-XXXXXX"));
        QTemporaryDir two(QDir::tempPath() + QStringLiteral("/quorva-demo-package-XXXXXX"));
        QString error = generate(one.path(), one.filePath("emulator.args"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        error = generate(two.path(), two.filePath("emulator.args"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        for (const QString& name : {QStringLiteral("arda/fw.zip"), QStringLiteral("arda/version.json"),
                                    QStringLiteral("emulator.args")}) {
            const QByteArray first = resource(one.filePath(name));
            QVERIFY2(!first.isEmpty(), qPrintable(name));
            QCOMPARE(resource(two.filePath(name)), first);
        }
    }

    void importThenUpdate()
    {
        UpdateRun run;
        QVERIFY(run.session.startService());
        const QString packages = run.session.service->packagesDir();
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quorva-demo-update-XXXXXX"));
        const QString error = generate(packages, scratch.filePath("emulator.args"));
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // What the package holds, unpacked as the program unpacks it, under the names of the demo watch's model.
        run.model = ModelTable::byModelCode("arda");
        QVERIFY(run.model);
        const QString package = QDir(packages).filePath("arda/fw.zip");
        const Platform::ZipExtraction unpacked = Platform::extractZipSafely(package, scratch.filePath("images"));
        QVERIFY2(unpacked.ok, qPrintable(unpacked.error));
        const QDir images(scratch.filePath("images"));
        IntelHexInputStream hex(images.filePath(QString::fromLatin1(run.model->connectivityImage)));
        QVERIFY(hex.scan());
        QVERIFY(hex.imageSize() > 232); // more than one chip packet
        QVERIFY(hex.read(run.images.chip, 0, hex.imageSize()) == hex.imageSize());
        run.images.assets = resource(images.filePath(QString::fromLatin1(run.model->assetsImage)));
        run.images.app = resource(images.filePath(QString::fromLatin1(run.model->appImage)));
        QVERIFY(run.images.assets.size() > 4096); // over one flash sector
        QVERIFY(!run.images.app.isEmpty());
        run.newVersion = QJsonDocument::fromJson(resource(QDir(packages).filePath("arda/version.json")))
                             .object()
                             .value("number")
                             .toString();

        // The watch as scripts/demo.sh starts it.
        const QStringList options = DemoPackage::emulatorOptions(scratch.filePath("emulator.args"));
        QVERIFY(options.contains("--identity"));
        const QString dataSet = QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
        QVERIFY(run.startWatch(options + QStringList{"--dataset", dataSet}));
        const QString oldVersion = run.session.watch()->firmwareVersion;
        QVERIFY2(oldVersion < run.newVersion, qPrintable(oldVersion + " / " + run.newVersion));

        run.session.ask(A::ActionSyncData);
        const int synced = run.session.waitForView({A::ActionSyncDataSucceeded, A::ActionSyncDataFailed});
        QVERIFY(synced >= 0);
        QCOMPARE(run.session.views.at(synced).action, A::ActionSyncDataSucceeded);

        const int from = run.update();
        const int end = run.waitForEnd(from);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
        QCOMPARE(run.session.count(A::ActionAskUpgradeRetry), 0);
        // Below the font version: no font image and no notice of a major update.
        QCOMPARE(run.session.count(A::ActionMajorUpdateNotice), 0);
        verifyProgress(run, from, run.images.total(false));
        verifyWatchHolds(run, false);
    }
};

QTEST_MAIN(TestDemoFirmwareUpdate)
#include "tst_demo_firmware_update.moc"
