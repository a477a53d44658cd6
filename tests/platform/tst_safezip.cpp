#include "SafeZip.h"
#include "TempDir.h"
#include "ZipBuilder.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using ZipBuilder::Entry;
Q_DECLARE_METATYPE(QList<Entry>)

namespace {

// Every file below a folder, as paths relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSafeZip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unpacksFilesAndFolders()
    {
        TestTempDir dir;
        const QString zip = dir.filePath("good.zip");
        const QByteArray big(200000, 'x');
        QVERIFY(ZipBuilder::write(zip, {{"app.bin", "APP"}, {"sub/", {}}, {"sub/deep/assets.bin", big}, {"empty", {}}}));
        const QString target = dir.filePath("out");
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, target);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(filesBelow(target), (QStringList{"app.bin", "empty", "sub/deep/assets.bin"}));
        QCOMPARE(readFile(target + "/sub/deep/assets.bin"), big);
        QCOMPARE(result.files.size(), 3);
        QVERIFY(result.files.contains(QDir(target).absoluteFilePath("app.bin")));
    }

    // The program updater in a package must stay runnable; other files do not become so.
    void keepsTheOwnersExecutePermission()
    {
        TestTempDir dir;
        const QString zip = dir.filePath("release.zip");
        QVERIFY(ZipBuilder::write(zip, {{"Update/updater", "#!/bin/sh\n", false, true}, {"Update/notes.txt", "x"}}));
        QVERIFY(Platform::extractZipSafely(zip, dir.filePath("out")).ok);
        QVERIFY(QFileInfo(dir.filePath("out/Update/updater")).permissions() & QFile::ExeOwner);
        QVERIFY(!(QFileInfo(dir.filePath("out/Update/notes.txt")).permissions() & QFile::ExeOwner));
    }

    void replacesAnEarlierFile()
    {
        TestTempDir dir;
        const QString zip = dir.filePath("p.zip");
        QVERIFY(ZipBuilder::write(zip, {{"app.bin", "NEW"}}));
        QFile old(dir.filePath("app.bin"));
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("an older and longer image") > 0);
        old.close();
        QVERIFY(Platform::extractZipSafely(zip, dir.path()).ok);
        QCOMPARE(readFile(dir.filePath("app.bin")), QByteArray("NEW"));
    }

    void refusesTheWholeArchive_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("why");
        const Entry good{"first.bin", "fine"};
        QTest::newRow("parent folder") << QList<Entry>{good, {"../evil.bin", "x"}} << "parent folder";
        QTest::newRow("parent folder inside") << QList<Entry>{good, {"sub/../../evil.bin", "x"}} << "parent folder";
        QTest::newRow("absolute path") << QList<Entry>{good, {"/tmp/evil.bin", "x"}} << "absolute path";
        QTest::newRow("drive letter") << QList<Entry>{good, {"C:/evil.bin", "x"}} << "drive";
        QTest::newRow("drive-relative") << QList<Entry>{good, {"C:evil.bin", "x"}} << "drive";
        QTest::newRow("backslash") << QList<Entry>{good, {"..\\evil.bin", "x"}} << "backslash";
        QTest::newRow("symbolic link") << QList<Entry>{good, {"link", "/etc/passwd", true}} << "symbolic link";
        QTest::newRow("no name") << QList<Entry>{good, {"", "x"}} << "without a name";
    }
    void refusesTheWholeArchive()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, why);
        TestTempDir dir;
        const QString zip = dir.filePath("bad.zip");
        QVERIFY(ZipBuilder::write(zip, entries));
        const QString target = dir.filePath("a/b");
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, target);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(why), qPrintable(result.error));
        QVERIFY(result.files.isEmpty());
        // Nothing at all was written, not even the good entry before the bad one.
        QCOMPARE(filesBelow(dir.path()), QStringList{"bad.zip"});
    }

    // A damaged or crafted archive can hold bytes no packer writes in a name;
    // a NUL would have the file system write "app" while "app<NUL>.bin" is listed.
    void refusesControlCharactersInNames_data()
    {
        QTest::addColumn<char>("byte");
        QTest::newRow("NUL") << '\0';
        QTest::newRow("line feed") << '\n';
        QTest::newRow("escape") << '\x1b';
        QTest::newRow("delete") << '\x7f';
    }
    void refusesControlCharactersInNames()
    {
        QFETCH(char, byte);
        TestTempDir dir;
        const QString zip = dir.filePath("names.zip");
        QVERIFY(ZipBuilder::write(zip, {{"first.bin", "fine"}, {"app#.bin", "APP"}}));
        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The name is in the entry's header and in the central directory.
        QCOMPARE(bytes.count("app#.bin"), 2);
        bytes.replace("app#.bin", QByteArray("app") + byte + QByteArray(".bin"));
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, dir.filePath("out"));
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains("control character"), qPrintable(result.error));
        QVERIFY(result.files.isEmpty());
        QCOMPARE(filesBelow(dir.path()), QStringList{"names.zip"});
    }

    void capCountsTheBytesWritten()
    {
        TestTempDir dir;
        const QString zip = dir.filePath("big.zip");
        QVERIFY(ZipBuilder::write(zip, {{"a.bin", QByteArray(600, 'a')}, {"b.bin", QByteArray(600, 'b')}}));
        const Platform::ZipExtraction over = Platform::extractZipSafely(zip, dir.filePath("out"), 1000);
        QVERIFY(!over.ok);
        QVERIFY2(over.error.contains("more than 1000 bytes"), qPrintable(over.error));
        // The file written before the cap was reached is gone again.
        QVERIFY(filesBelow(dir.filePath("out")).isEmpty());
        QVERIFY(Platform::extractZipSafely(zip, dir.filePath("out"), 1200).ok);
    }

    void damagedOrMissingArchives()
    {
        TestTempDir dir;
        QVERIFY(!Platform::extractZipSafely(dir.filePath("missing.zip"), dir.path()).ok);

        QFile junk(dir.filePath("junk.zip"));
        QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("this is not an archive at all") > 0);
        junk.close();
        QVERIFY(!Platform::extractZipSafely(junk.fileName(), dir.filePath("out1")).ok);

        // Random bytes stay as they are in the archive; one changed after packing fails the checksum.
        const QString zip = dir.filePath("crc.zip");
        QByteArray data(5000, '\0');
        quint32 x = 12345;
        for (int i = 0; i < data.size(); ++i) {
            x = x * 1664525u + 1013904223u;
            data[i] = char(x >> 24);
        }
        QVERIFY(ZipBuilder::write(zip, {{"image.bin", data}}));
        QFile f(zip);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const int at = bytes.indexOf(data.mid(1000, 16));
        QVERIFY(at > 0);
        bytes[at] = char(bytes[at] ^ 0x55);
        QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
        f.close();
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, dir.filePath("out2"));
        QVERIFY(!result.ok);
        QVERIFY(filesBelow(dir.filePath("out2")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSafeZip)
#include "tst_safezip.moc"
