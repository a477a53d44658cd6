// The disk-mode watch as the system shows it: a FAT volume of its size,
// mounted with the user's ids and found among the mounted volumes (no folder
// named for it), then updated through the whole program. It runs where the
// kernel has vfat; elsewhere it says so as a skip, which ctest counts as one.

#include "DiskModeUpdate.h"
#include "TempDir.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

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

// Whether the running kernel can mount vfat now.
bool kernelHasVfat()
{
    QFile filesystems(QStringLiteral("/proc/filesystems"));
    if (!filesystems.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : filesystems.readAll().split('\n')) {
        if (line.split('\t').last().trimmed() == "vfat")
            return true;
    }
    return false;
}

} // namespace

class TestMountedFatVolume : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { FirmwareSession::setUpProgram(); }
    void cleanupTestCase() { FirmwareSession::stopSharedService(); }

    void mountedFatVolume()
    {
        if (::geteuid() != 0)
            QSKIP("Mounting a FAT image needs root.");
        // vfat is often a module: loaded on demand where the system allows it.
        const QString modprobe = QStandardPaths::findExecutable(QStringLiteral("modprobe"),
                                                                {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        if (!kernelHasVfat() && !modprobe.isEmpty())
            QProcess::execute(modprobe, {QStringLiteral("vfat")});
        if (!kernelHasVfat())
            QSKIP("The kernel has no vfat file system (not in /proc/filesystems, and modprobe vfat did not add it).");
        // In a mount namespace of its own: the searches of tests running beside
        // this one never see the volume, and it goes with this process whatever happens.
        QVERIFY2(::unshare(CLONE_NEWNS) == 0, qPrintable("No mount namespace of its own: " + systemError()));
        QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0,
                 qPrintable("The mounts cannot be made private: " + systemError()));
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
        // With vfat there, an image that does not mount is a fault of the image or the test.
        const QString why = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
        QVERIFY2(mounted, qPrintable("The FAT image does not mount: " + (why.isEmpty() ? mount.errorString() : why)));
        const auto unmount = qScopeGuard([&mountPoint] {
            QProcess::execute(QStringLiteral("umount"), {mountPoint});
        });
        const QStorageInfo storage(mountPoint);
        QCOMPARE(storage.fileSystemType(), QByteArray("vfat"));
        QCOMPARE(storage.bytesTotal(), qint64(16646144));
        DiskModeUpdate::updateDiskModeWatch(mountPoint, false, false);
    }
};

QTEST_MAIN(TestMountedFatVolume)
#include "tst_mounted_fat_volume.moc"
