// Two updates beside the serial road, through the whole program: the disk-mode
// watch (a volume named in QUORVA_EXTRA_VOLUMES, or a FAT image mounted where
// the machine allows it), whose package is copied flat into its FOTA folder;
// and the assistance data (EPO file) of a TessorArda, downloaded from the
// stand-in service and sent to the emulated watch.

#include "TempDir.h"
#include "UpdateRun.h"
#include "ZipBuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using A = ActionsEnum;

namespace {

QMap<QString, QByteArray> filesIn(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(QDir(folder).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return files;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An empty FAT16 file system whose data area (what the system reports as the
// volume's size) is the disk-mode watch's 16646144 bytes: 8128 clusters of
// 2 KiB behind one boot sector, two FATs of 32 sectors and a root folder of
// 512 entries. The rest of the file stays a hole.
bool writeWatchImage(const QString& path)
{
    constexpr int kSector = 512;
    constexpr int kReserved = 1, kFats = 2, kFatSectors = 32, kRootEntries = 512, kClusterSectors = 4;
    constexpr int kRootSectors = kRootEntries * 32 / kSector;
    constexpr int kDataSectors = 16646144 / kSector;
    constexpr int kTotalSectors = kReserved + kFats * kFatSectors + kRootSectors + kDataSectors;
    static_assert(kDataSectors / kClusterSectors > 4084, "FAT16, not FAT12");
    QByteArray boot(kSector, '\0');
    auto put16 = [&boot](int at, quint16 v) { qToLittleEndian(v, boot.data() + at); };
    boot.replace(0, 3, QByteArray::fromHex("EB3C90"));
    boot.replace(3, 8, "QUORVA  ");
    put16(11, kSector);
    boot[13] = char(kClusterSectors);
    put16(14, kReserved);
    boot[16] = char(kFats);
    put16(17, kRootEntries);
    put16(19, kTotalSectors);
    boot[21] = char(0xF8); // fixed disk
    put16(22, kFatSectors);
    put16(24, 32); // sectors per track
    put16(26, 64); // heads
    boot[36] = char(0x80);
    boot[38] = char(0x29); // the fields below are there
    qToLittleEndian(quint32(0x51B20002), boot.data() + 39);
    boot.replace(43, 11, "NO NAME    ");
    boot.replace(54, 8, "FAT16   ");
    boot[510] = char(0x55);
    boot[511] = char(0xAA);
    // Each FAT starts with the media byte and the end-of-chain mark.
    const QByteArray fatStart = QByteArray::fromHex("F8FFFFFF");

    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(boot) != kSector)
        return false;
    for (int i = 0; i < kFats; ++i) {
        if (!f.seek(qint64(kReserved + i * kFatSectors) * kSector) || f.write(fatStart) != fatStart.size())
            return false;
    }
    return f.resize(qint64(kTotalSectors) * kSector);
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

class TestFirmwareDiskModeEpo : public QObject
{
    Q_OBJECT

    // The user's own update of the disk-mode watch at volumeRoot, named in
    // QUORVA_EXTRA_VOLUMES or found as mounted; copyFails puts a folder where a file goes.
    void updateDiskModeWatch(const QString& volumeRoot, bool named, bool copyFails)
    {
        const QString fota = volumeRoot + "/FOTA";
        // An older copy on the watch is replaced; a folder in the way makes the copy fail.
        QVERIFY(writeFile(fota + "/app.bin", "an older image"));
        if (copyFails)
            QVERIFY(QDir().mkpath(fota + "/assets.bin"));
        // What an earlier package left in the unpack folder is never copied.
        const QString unpackFolder = Globals::instance()->workDir + "/Brio2";
        QVERIFY(writeFile(unpackFolder + "/stale.bin", "left from before"));

        const QByteArray app = FirmwareImages::bytes(70001, 7);
        const QByteArray assets = FirmwareImages::bytes(30000, 8);
        const QByteArray config = "model=brio2\n";
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorva-brio2-XXXXXX"));
        QVERIFY(ZipBuilder::write(dir.filePath("fw.zip"),
                                  {{"app.bin", app}, {"images/", {}}, {"images/assets.bin", assets}, {"conf/fota.cfg", config}}));
        QFile zip(dir.filePath("fw.zip"));
        QVERIFY(zip.open(QIODevice::ReadOnly));

        FirmwareSession session;
        QVERIFY(session.startService());
        session.service->putPackage("tessorBrio2", "00.00.02", zip.readAll());
        if (named)
            qputenv("QUORVA_EXTRA_VOLUMES", volumeRoot.toLocal8Bit());
        session.startControllers();
        const bool found = session.findWatch(10000);
        qunsetenv("QUORVA_EXTRA_VOLUMES");
        QVERIFY(found);
        QCOMPARE(session.watch()->deviceType, int(BaseDevice::DeviceTessorBrio2));

        // The user's own update request (not the check that follows the program's version check).
        Globals::instance()->autoFirmwareCheck = false;
        const int from = session.views.size();
        const int logBefore = logLines().size();
        session.ask(A::ActionUpgradeFirmware);
        const int end =
            session.waitForView({A::ActionBrio2UpdateNotice, A::ActionUpgradeFailed, A::ActionDownloadFailed}, from);
        QVERIFY(end >= 0);
        QCOMPARE(session.views.value(end + 1).action, A::ActionEnableAllComponents);
        QCOMPARE(session.count(A::ActionAskBrio2Update), 1);
        const QMap<QString, QByteArray> onWatch = filesIn(fota);
        if (copyFails) {
            // Never reported as done.
            QCOMPARE(session.views.at(end).action, A::ActionUpgradeFailed);
            QCOMPARE(session.count(A::ActionBrio2UpdateNotice), 0);
            QVERIFY(logLines().mid(logBefore).join('\n').contains("Copying assets.bin to the watch failed."));
        } else {
            QCOMPARE(session.views.at(end).action, A::ActionBrio2UpdateNotice);
            const QMap<QString, QByteArray> expected{{"app.bin", app}, {"assets.bin", assets}, {"fota.cfg", config}};
            QCOMPARE(onWatch, expected);
        }
        QVERIFY(!onWatch.contains("stale.bin"));
    }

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
        updateDiskModeWatch(volume.path(), true, copyFails);
    }

    // The watch as the system shows it: a FAT volume of its size, mounted with
    // the user's ids, found among the mounted volumes (no folder named for it).
    void mountedFatVolume()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting a FAT image needs root.");
        // In a mount namespace of its own: the searches of tests running beside
        // this one never see the volume, and it goes with this process whatever happens.
        if (::unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable("No mount namespace of its own: " + systemError()));
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP(qPrintable("The mounts cannot be made private: " + systemError()));
        TestTempDir dir;
        const QString image = dir.filePath("watch.img");
        const QString mountPoint = dir.filePath("WATCH");
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(writeWatchImage(image));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {"-t", "vfat", "-o",
                                              QStringLiteral("loop,uid=%1,gid=%2").arg(::getuid()).arg(::getgid()),
                                              image, mountPoint});
        const bool mounted = mount.waitForFinished(60000) && mount.exitStatus() == QProcess::NormalExit
            && mount.exitCode() == 0;
        if (!mounted) {
            const QString why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            QSKIP(qPrintable("A FAT image cannot be mounted here: " + (why.isEmpty() ? mount.errorString() : why)));
        }
        const auto unmount = qScopeGuard([&mountPoint] {
            QProcess::execute(QStringLiteral("umount"), {mountPoint});
        });
        const QStorageInfo storage(mountPoint);
        QCOMPARE(storage.fileSystemType(), QByteArray("vfat"));
        QCOMPARE(storage.bytesTotal(), qint64(16646144));
        updateDiskModeWatch(mountPoint, false, false);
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
