#include "ActionsEnum.h"
#include "Globals.h"
#include "MainWindow.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "UiDriver.h"
#include "UpdaterLauncher.h"
#include "ViewsController.h"
#include "ZipBuilder.h"


#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using A = ActionsEnum;

// Records each launch and answers from a script (then "failed").
class FakeLauncher : public Platform::UpdaterLauncher
{
public:
    Result launch(const QString& program, const QStringList& arguments) override
    {
        calls.append(QStringList{program} + arguments);
        return answers.isEmpty() ? Result::Failed : answers.takeFirst();
    }
    QList<Result> answers;
    QList<QStringList> calls;
};

const QByteArray kUpdaterScript = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/../arguments.txt\"\n";

} // namespace

// Installing a downloaded program update: unpack release.zip safely, start the
// updater with an argument list once a second, give up after five failures.
class TestProgramUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TimingProfile::current().updaterLaunchInterval = 10;
        bus.watch(ViewsController::instance());
        MainWindow::instance();
        ViewsController::instance()->setUpdaterLauncher(&launcher);
        // A work folder with blanks in its path: every argument must stay one argument.
        QVERIFY(work.isValid());
        Globals* g = Globals::instance();
        g->workDir = work.path() + "/work folder";
        g->releaseZipPath = g->workDir + "/release.zip";
        g->appFolderPath = g->workDir + "/QuorvaCONNECT";
        g->updaterDirPath = g->workDir + "/QuorvaCONNECTUpdate";
        g->updaterExePath = g->updaterDirPath + "/QuorvaCONNECTUpdate.exe";
        QDir().mkpath(g->workDir);
    }

    void init()
    {
        bus.clear();
        answerer.clear();
        launcher.calls.clear();
        launcher.answers.clear();
        Globals* g = Globals::instance();
        QFile::remove(g->releaseZipPath);
        QDir(g->appFolderPath).removeRecursively();
        QDir(g->updaterDirPath).removeRecursively();
        QDir(g->workDir + "/QuorvaDevelopment").removeRecursively();
        QDir(g->workDir).mkpath("QuorvaCONNECT/old");
        QDir(g->workDir).mkpath("QuorvaCONNECTUpdate/old");
    }

    void cleanupTestCase() { ViewsController::instance()->setUpdaterLauncher(nullptr); }

    // Every way the package can fail: old folders gone, nothing started, one box.
    void packageRefused_data()
    {
        QTest::addColumn<QString>("package"); // "none", "outside", "own", "no updater"
        QTest::addColumn<QString>("logged");
        QTest::newRow("no package") << "none" << "The program update package is missing.";
        QTest::newRow("entry outside its folder") << "outside" << "The program update package was refused";
        QTest::newRow("entry in the development folder") << "own" << "The program update package was refused";
        QTest::newRow("no updater") << "no updater" << "The program update package holds no updater.";
    }
    void packageRefused()
    {
        QFETCH(QString, package);
        QFETCH(QString, logged);
        Globals* g = Globals::instance();
        if (package == "outside")
            QVERIFY(ZipBuilder::write(g->releaseZipPath, {{"QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe", kUpdaterScript, false, true},
                                                 {"../escaped.txt", "outside"}}));
        else if (package == "own")
            QVERIFY(ZipBuilder::write(g->releaseZipPath, {{"QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe", kUpdaterScript, false, true},
                                                 {"QuorvaDevelopment/TessorBrio.bin", "an image"}}));
        else if (package == "no updater")
            QVERIFY(ZipBuilder::write(g->releaseZipPath, {{"QuorvaCONNECT/app.bin", "app"}}));
        ViewsController::instance()->handleControllersCommunication(1, A::ActionDownloadAppUpdateSucceeded, nullptr);
        QVERIFY(!QFileInfo::exists(g->workDir + "/QuorvaCONNECT/old"));
        QVERIFY(!QFileInfo::exists(g->workDir + "/QuorvaCONNECTUpdate/old"));
        QVERIFY(!QFileInfo::exists(work.path() + "/escaped.txt"));
        if (package == "outside" || package == "own")
            QVERIFY(!QFileInfo::exists(g->updaterExePath)); // nothing of a refused package is written
        QVERIFY(!QFileInfo::exists(g->workDir + "/QuorvaDevelopment"));
        QTest::qWait(50);
        QVERIFY(launcher.calls.isEmpty());
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionRefreshDevices}}));
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().icon, int(QMessageBox::Critical));
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("Upgrade Failed"));
        const QString last = TestSupport::logLines(g->logFilePath).last();
        QVERIFY2(last.startsWith("[Error]") && last.contains(logged), qPrintable(last));
    }

    // Five failed starts: five attempts, each logged, then one box; no sixth.
    void fiveFailures()
    {
        Globals* g = Globals::instance();
        QVERIFY(ZipBuilder::write(g->releaseZipPath, {{"QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe", kUpdaterScript, false, true}}));
        const int before = TestSupport::logLines(g->logFilePath).size();
        launcher.answers = {Platform::UpdaterLauncher::Result::AccessDenied};
        ViewsController::instance()->handleControllersCommunication(1, A::ActionDownloadAppUpdateSucceeded, nullptr);
        QVERIFY(UiDriver::waitFor([&] { return !answerer.boxes.isEmpty(); }));
        QTest::qWait(60);
        QCOMPARE(launcher.calls.size(), 5);
        const QString appFile = g->quotedAppFilePath.mid(1, g->quotedAppFilePath.size() - 2);
        for (const QStringList& call : launcher.calls)
            QCOMPARE(call, (QStringList{g->updaterExePath, g->appFolderPath, g->appDirPath, appFile}));
        const QStringList attempts = TestSupport::logLines(g->logFilePath).mid(before).filter("Open Upgrade Process");
        QCOMPARE(attempts.size(), 5);
        QVERIFY(attempts.first().endsWith(QStringLiteral("Open Upgrade Process with parameters[%1, %2, %3]")
                                              .arg(g->appFolderPath, g->appDirPath, g->quotedAppFilePath)));
        QCOMPARE(bus.pairs(), (QList<QPair<int, int>>{{2, A::ActionRefreshDevices}}));
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("Upgrade Failed"));
        QCOMPARE(answerer.boxes.first().parentClass, QStringLiteral("MainWindow"));
        QVERIFY(!ViewsController::instance()->launchTimer.isActive());
    }

    // The real launcher starts the updater found in the package with the list,
    // and the program ends.
    void launchesTheUpdater()
    {
        Globals* g = Globals::instance();
        QVERIFY(ZipBuilder::write(g->releaseZipPath, {{"QuorvaCONNECT/app.bin", "new program"},
                                             {"QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe", kUpdaterScript, false, true}}));
        ViewsController::instance()->setUpdaterLauncher(nullptr);
        const int before = TestSupport::logLines(g->logFilePath).size();
        QTimer::singleShot(0, [] {
            ViewsController::instance()->handleControllersCommunication(1, A::ActionDownloadAppUpdateSucceeded,
                                                                        nullptr);
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(20000);
        QCOMPARE(QCoreApplication::exec(), 0); // it quit by itself
        ViewsController::instance()->setUpdaterLauncher(&launcher);
        const QString written = g->workDir + "/arguments.txt";
        QVERIFY(UiDriver::waitFor([&] { return QFileInfo(written).size() > 0; }, 10000));
        QTest::qWait(100);
        const QString appFile = g->quotedAppFilePath.mid(1, g->quotedAppFilePath.size() - 2);
        QCOMPARE(TestSupport::logLines(written), (QStringList{g->appFolderPath, g->appDirPath, appFile}));
        const QStringList lines = TestSupport::logLines(g->logFilePath).mid(before);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).contains("Open Upgrade Process with parameters["));
        QVERIFY(lines.at(1).endsWith("Upgrade process is successfully launched"));
        QVERIFY(answerer.boxes.isEmpty());
        QVERIFY(QFileInfo::exists(g->appFolderPath + "/app.bin"));
    }

private:
    TestTempDir work;
    FakeLauncher launcher;
    BusLog bus;
    BoxAnswerer answerer;
};

QUORVA_WINDOWS_TEST_MAIN(TestProgramUpdate)

#include "tst_programupdate.moc"
