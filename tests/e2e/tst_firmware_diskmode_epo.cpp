// Two updates beside the serial road, through the whole program: the disk-mode
// watch (a volume named in QUORVA_EXTRA_VOLUMES; the mounted FAT volume has a
// program of its own), whose package is copied flat into its FOTA folder; and
// the assistance data (EPO file) of a TessorArda, downloaded from the
// stand-in service and sent to the emulated watch.

#include "DiskModeUpdate.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

using A = ActionsEnum;

class TestFirmwareDiskModeEpo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    void diskModeWatch_data()
    {
        QTest::addColumn<bool>("copyFails");
        QTest::newRow("copied flat into FOTA") << false;
        QTest::newRow("a file that cannot be copied") << true;
    }
    void diskModeWatch()
    {
        QFETCH(bool, copyFails);
        QTemporaryDir volume(QDir::tempPath() + QStringLiteral("/quorva-volume-XXXXXX"));
        QVERIFY(volume.isValid());
        DiskModeUpdate::updateDiskModeWatch(volume.path(), true, copyFails);
    }

    // The EPO file goes from the stand-in service to the watch; every end
    // closes the progress display, and only a complete upload counts as done.
    void assistanceData_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("sent in blocks") << QStringList() << true << "Finish updating EPO.";
        QTest::newRow("GPS not ready") << QStringList{"epo-status=2"} << false
                                       << "Cannot start to send EPO data since gps state is not 0.";
        QTest::newRow("blocks never acknowledged") << QStringList{"silence=epodata"} << false << "Updating EPO failed.";
        QTest::newRow("closing request unanswered") << QStringList{"silence=epofinish"} << true
                                                   << "RCP failed due to error code(0x20003)";
    }
    void assistanceData()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, sent);
        QFETCH(QString, logLine);
        const QByteArray epo = FirmwareImages::bytes(5000, 11);
        UpdateRun run;
        QVERIFY(run.start("arda", "1.03.01", "1.03.01", faults, smallSet()));
        run.session.service->putFile("QuorvaEPO.epo", epo);
        const int from = run.session.views.size();
        const int logBefore = logLines().size();
        run.session.ask(A::ActionUpdateEpo);
        // The download's own progress ends with views 100 too: wait for the upload's end.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList lines = logLines().mid(logBefore);
                return lines.filter("EPO").size() >= 2 && run.session.views.last().action == A::ActionHideProgress;
            },
            60000));
        FirmwareSession::idle(200);
        QCOMPARE(run.session.views.last().action, A::ActionHideProgress);
        const QStringList lines = logLines().mid(logBefore);
        QVERIFY2(lines.join('\n').contains(logLine), qPrintable(lines.join('\n')));
        const bool done = !lines.filter("Finish updating EPO.").isEmpty();
        const bool failed = !lines.filter("[Error]").filter("EPO data was not sent to the watch.").isEmpty();
        QCOMPARE(done, sent && !faults.contains("silence=epofinish"));
        QCOMPARE(failed, !done);
        const QJsonObject watchEpo =
            run.session.dump().value("roles").toObject().value("application").toObject().value("epo").toObject();
        if (sent) {
            QCOMPARE(watchEpo.value("bytes").toInt(), epo.size());
            QCOMPARE(watchEpo.value("sha1").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(epo, QCryptographicHash::Sha1).toHex()));
            int lastDone = -1;
            for (int i = from; i < run.session.views.size(); ++i) {
                if (run.session.views.at(i).action == A::ActionEpoProgress) {
                    QCOMPARE(run.session.views.at(i).total, epo.size());
                    lastDone = run.session.views.at(i).done;
                }
            }
            QCOMPARE(lastDone, epo.size());
        }
        // No sync result comes out of it.
        QCOMPARE(run.session.count(A::ActionSyncDataSucceeded) + run.session.count(A::ActionSyncDataFailed), 0);
    }
};

QTEST_MAIN(TestFirmwareDiskModeEpo)
#include "tst_firmware_diskmode_epo.moc"
