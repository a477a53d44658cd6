// A firmware package on a slow line, through the whole program. Each byte
// restarts the inactivity wait and resets the resume count, so only what the
// download brings in each window ends one that never finishes arriving (a
// server that trickles it, or one that stalls and answers every resume with a
// few bytes): as a timeout, with the partial package gone and the windows
// enabled again. A line that is slow but keeps above the floor is not cut.

#include "TimingProfile.h"
#include "UpdateRun.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using A = ActionsEnum;

class TestDownloadLimits : public QObject
{
    Q_OBJECT

    TimingProfile saved;

private Q_SLOTS:
    void initTestCase()
    {
        FirmwareSession::setUpProgram();
        saved = TimingProfile::current();
    }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }
    void cleanup()
    {
        TimingProfile::current() = saved;
        if (FirmwareSession::sharedService())
            FirmwareSession::sharedService()->clearFaults();
    }

    void slowPackage_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("floor");
        QTest::addColumn<int>("inactivity");
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<bool>("firstWindow");
        // 40 bytes a window where 1 KiB is due: over at the first window's end.
        QTest::newRow("trickles below the floor")
            << "[{\"path\": \"/packages/brio/fw.zip\", \"trickleSeconds\": 0.05}]" << 2000 << 1024 << 0 << false
            << true;
        QTest::newRow("resumes bring a few bytes")
            << "[{\"path\": \"/packages/brio/fw.zip\", \"stallAfter\": 2000, \"resumeBytes\": 5, \"stallSeconds\": 300}]"
            << 3000 << 1024 << 1000 << false << false;
        // About 1.5 times the floor in every window, for several windows: the package
        // arrives whole and the update goes on.
        QTest::newRow("steady just above the floor")
            << "[{\"path\": \"/packages/brio/fw.zip\", \"trickleSeconds\": 0.125, \"trickleBytes\": 192}]" << 2000
            << 2048 << 0 << true << false;
    }
    void slowPackage()
    {
        QFETCH(QString, faults);
        QFETCH(int, window);
        QFETCH(int, floor);
        QFETCH(int, inactivity);
        QFETCH(bool, arrives);
        QFETCH(bool, firstWindow);
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {}, smallSet()));
        TimingProfile& timing = TimingProfile::current();
        timing.downloadProgressWindow = window;
        timing.downloadProgressFloor = floor;
        timing.serviceInactivityOverride = inactivity;
        run.session.service->setFaults(QJsonDocument::fromJson(faults.toUtf8()).array());
        const QString package = Globals::instance()->brioFirmwareZipPath;

        const int from = run.update();
        // Far beyond the limits: without them the download would run for many minutes.
        const int end = run.waitForEnd(from, 60000);
        QVERIFY(end >= 0);
        // The package was under way.
        QVERIFY(run.session.actions().mid(from).contains(A::ActionFirmwareDownloadProgress));
        const QString log = run.newLogLines().join('\n');
        if (arrives) {
            QCOMPARE(run.session.views.at(end).action, A::ActionFirmwareUpdateDone);
            QVERIFY2(!log.contains("download brought"), qPrintable(log));
            QVERIFY2(!log.contains("Request Timout"), qPrintable(log));
            verifyWatchHolds(run, false);
            return;
        }
        QCOMPARE(run.session.views.at(end).action, A::ActionDownloadFailed);
        QCOMPARE(run.session.views.value(end + 1).action, A::ActionEnableAllComponents);
        const QRegularExpressionMatch cause =
            QRegularExpression(QStringLiteral("Request \\( 29 \\) download brought (\\d+) bytes in %1 s, less than %2\\.")
                                   .arg(window / 1000.0)
                                   .arg(floor))
                .match(log);
        QVERIFY2(cause.hasMatch(), qPrintable(log));
        QVERIFY2(log.contains("Request Timout: 29"), qPrintable(log));
        if (firstWindow) {
            // Ended by the first window: it brought all the package had received.
            int received = -1;
            for (int i = from; i < end; ++i) {
                if (run.session.views.at(i).action == A::ActionFirmwareDownloadProgress)
                    received = run.session.views.at(i).done;
            }
            QCOMPARE(cause.captured(1).toInt(), received);
        }
        QVERIFY(!QFile::exists(package));
        QVERIFY(!QFile::exists(package + QStringLiteral(".part")));
        // The watch was never asked to leave its application.
        const QJsonObject state = run.session.dump();
        QCOMPARE(state.value("role").toString(), QStringLiteral("application"));
        QCOMPARE(requestCount(state, "bootloader"), 0);
    }
};

QTEST_MAIN(TestDownloadLimits)
#include "tst_download_limits.moc"
