/*
 * Tests the Linux side of the platform layer: the serial-port list, the mounted-volume list, the
 * mapping of file-system names to their Windows names, and flushing a path to its device. Extra
 * ports and volumes come in through environment variables, which each test sets before it lists
 * and unsets afterwards, so the lists hold entries the test controls. A pseudo-terminal, listed
 * through a symbolic link, is checked while it is there and again once the link is gone.
 */
#include "PortList.h"
#include "TempDir.h"
#include "VolumeList.h"

#include <QTemporaryDir>
#include <QtTest>

#include <pty.h>
#include <unistd.h>

class TestPlatformLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extraPortsAreListedWhileTheyExist()
    {
        int master = -1, slave = -1;
        char name[256] = {};
        // openpty returns 0 on success and writes the device path of the slave side into name,
        // which the link below points at.
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        // Listed through a link of our own, as the emulator does: the kernel hands a
        // freed pts number to the next test that opens a terminal, so the bare name
        // may come back at once and belong to someone else.
        TestTempDir dir;
        const QString pty = dir.filePath(QStringLiteral("ttyWatch"));
        QVERIFY(QFile::link(QString::fromLocal8Bit(name), pty));
        const QString missing = dir.filePath(QStringLiteral("gone"));
        // The variable holds the link, an empty item between the two semicolons, and a path that
        // never exists; only the link may come back, so empty items and absent paths are dropped.
        qputenv("QUORVA_EXTRA_PORTS", (pty + QStringLiteral(";;") + missing).toLocal8Bit());

        // The filter leaves out the real ports of the machine, which also appear in the full list.
        auto extra = [&]() {
            QList<Platform::SerialPortEntry> found;
            for (const auto& entry : Platform::availableSerialPorts())
                if (entry.systemLocation == pty || entry.systemLocation == missing)
                    found.append(entry);
            return found;
        };
        QList<Platform::SerialPortEntry> found = extra();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().portName, pty);
        // An extra port carries this fixed description and a null info object.
        QCOMPARE(found.first().description, QStringLiteral("USB to UART"));
        QVERIFY(found.first().info.isNull());
        QCOMPARE(Platform::findSerialPort(pty).systemLocation, pty);

        QVERIFY(QFile::remove(pty)); // the port's name goes away like an unplugged bridge's
        ::close(slave);
        ::close(master);
        // The variable still names the link, so both the list and the lookup must check that the
        // path exists each time they are asked.
        QVERIFY(extra().isEmpty());
        QVERIFY(Platform::findSerialPort(pty).systemLocation.isEmpty());
        qunsetenv("QUORVA_EXTRA_PORTS");
    }

    void extraVolumesStandForTheDiskWatch()
    {
        TestTempDir dir;
        // The second item never exists and must not be listed.
        qputenv("QUORVA_EXTRA_VOLUMES", (dir.path() + QStringLiteral(";/nonexistent/quorva")).toLocal8Bit());
        int matches = 0;
        for (const auto& volume : Platform::mountedVolumes()) {
            if (volume.rootPath == dir.path()) {
                ++matches;
                // An extra volume reports a fixed FAT type and size whatever the real folder
                // holds.
                QCOMPARE(volume.fileSystemType, QStringLiteral("FAT"));
                QCOMPARE(volume.bytesTotal, qint64(16646144));
                QVERIFY(volume.valid && volume.ready);
            }
            QVERIFY(volume.rootPath != QStringLiteral("/nonexistent/quorva"));
        }
        // Exactly one match, so a listed root is not reported twice.
        QCOMPARE(matches, 1);
        qunsetenv("QUORVA_EXTRA_VOLUMES");
    }

    // The disk-mode watch is found by the name Windows gives its file system.
    void fileSystemNamedAsOnWindows_data()
    {
        QTest::addColumn<QByteArray>("onLinux");
        QTest::addColumn<QString>("windows");
        QTest::newRow("vfat") << QByteArray("vfat") << "FAT";
        QTest::newRow("msdos") << QByteArray("msdos") << "FAT";
        QTest::newRow("exfat") << QByteArray("exfat") << "exFAT";
        QTest::newRow("ntfs") << QByteArray("ntfs") << "NTFS";
        QTest::newRow("ntfs3") << QByteArray("ntfs3") << "NTFS";
        // A name with no Windows counterpart passes through unchanged.
        QTest::newRow("ext4") << QByteArray("ext4") << "ext4";
        QTest::newRow("fuseblk") << QByteArray("fuseblk") << "fuseblk";
        QTest::newRow("FAT as it is") << QByteArray("FAT") << "FAT";
        // An empty name maps to an empty string.
        QTest::newRow("an empty name") << QByteArray() << "";
    }
    void fileSystemNamedAsOnWindows()
    {
        QFETCH(QByteArray, onLinux);
        QFETCH(QString, windows);
        QCOMPARE(Platform::windowsFileSystemName(onLinux), windows);
    }

    void flushesFilesAndFolders()
    {
        TestTempDir dir;
        QFile file(dir.filePath("copy.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("bytes") == 5);
        file.close();
        QVERIFY(Platform::flushToDevice(file.fileName()));
        QVERIFY(Platform::flushToDevice(dir.path()));
        // Flushing a path that does not exist reports failure.
        QVERIFY(!Platform::flushToDevice(dir.filePath("gone")));
    }
};

QTEST_GUILESS_MAIN(TestPlatformLists)
#include "tst_platform_lists.moc"
