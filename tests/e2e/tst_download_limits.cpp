// A firmware package that never finishes arriving, through the whole program:
// a server that trickles it, or one that stalls and answers every resume with a
// few bytes. Each byte restarts the inactivity wait and resets the resume count,
// so only the download's own limits end it: as a timeout, with the partial
// package gone and the windows enabled again.

#include "TimingProfile.h"
#include "UpdateRun.h"

#include <QDir>
#include <QJsonDocument>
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

    void packageThatNeverArrivesEnds_data()
    {
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("deadline");
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("inactivity");
        QTest::addColumn<QString>("cause");
        const TimingProfile defaults;
        QTest::newRow("trickles past the deadline")
            << "[{\"path\": \"/packages/brio/fw.zip\", \"trickleSeconds\": 0.05}]" << 3000
            << defaults.downloadResumeProgressWindow << 0 << "Request ( 29 ) download not finished within 3 s.";
        QTest::newRow("resumes bring a few bytes")
            << "[{\"path\": \"/packages/brio/fw.zip\", \"stallAfter\": 2000, \"resumeBytes\": 5, \"stallSeconds\": 300}]"
            << defaults.downloadDeadline << 5000 << 1000 << "Request ( 29 ) resumed download brought ";
    }
    void packageThatNeverArrivesEnds()
    {
        QFETCH(QString, faults);
        QFETCH(int, deadline);
        QFETCH(int, window);
        QFETCH(int, inactivity);
        QFETCH(QString, cause);
        UpdateRun run;
        QVERIFY(run.start("brio", "1.02.00", "1.02.09", {}, smallSet()));
        TimingProfile& timing = TimingProfile::current();
        timing.downloadDeadline = deadline;
        timing.downloadResumeProgressWindow = window;
        timing.serviceInactivityOverride = inactivity;
        run.session.service->setFaults(QJsonDocument::fromJson(faults.toUtf8()).array());
        const QString package = Globals::instance()->brioFirmwareZipPath;

        const int from = run.update();
        // Far beyond the limits: without them the download would run for many minutes.
        const int end = run.waitForEnd(from, 60000);
        QVERIFY(end >= 0);
        QCOMPARE(run.session.views.at(end).action, A::ActionDownloadFailed);
        QCOMPARE(run.session.views.value(end + 1).action, A::ActionEnableAllComponents);
        // The package was under way when it ended.
        QVERIFY(run.session.actions().mid(from).contains(A::ActionFirmwareDownloadProgress));
        const QString log = run.newLogLines().join('\n');
        QVERIFY2(log.contains(cause), qPrintable(log));
        QVERIFY2(log.contains("Request Timout: 29"), qPrintable(log));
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
