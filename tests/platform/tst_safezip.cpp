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

// Every file below a folder, as paths relative to it (links left out).
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!it.fileInfo().isSymLink())
            files << QDir(folder).relativeFilePath(path);
    }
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

    // target: the folder unpacked into, below the one holding the archive "bad.zip";
    // link: a link made there before, below the target, to a folder elsewhere.
    void refusesTheWholeArchive_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("link");
        const Entry good{"first.bin", "fine"};
        const auto row = [](const char* name, const QList<Entry>& entries, const char* why,
                            const char* target = "a/b", const char* link = "") {
            QTest::newRow(name) << entries << why << target << link;
        };
        row("parent folder", {good, {"../evil.bin", "x"}}, "parent folder");
        row("parent folder inside", {good, {"sub/../../evil.bin", "x"}}, "parent folder");
        row("absolute path", {good, {"/tmp/evil.bin", "x"}}, "absolute path");
        row("drive letter", {good, {"C:/evil.bin", "x"}}, "drive");
        row("drive-relative", {good, {"C:evil.bin", "x"}}, "drive");
        row("backslash", {good, {"..\\evil.bin", "x"}}, "backslash");
        row("symbolic link", {good, {"link", "/etc/passwd", true}}, "symbolic link");
        row("no name", {good, {"", "x"}}, "without a name");
        // Each duplicate would be written with one of the contents, which one a guess.
        row("duplicate name", {good, {"app.bin", "one"}, {"app.bin", "two"}}, "the name \"app.bin\" twice");
        row("duplicate through a dot", {good, {"app.bin", "one"}, {"./app.bin", "two"}}, "twice");
        row("file and folder of one name", {good, {"sub", "x"}, {"sub/", {}}}, "twice");
        // The package unpacked into the folder that holds it, with an entry of its
        // own name: writing it would cut the archive short while it is read.
        row("the archive itself", {good, {"bad.zip", "x"}}, "the archive itself", ".");
        row("the archive through a dot", {good, {"./bad.zip", "x"}}, "the archive itself", ".");
        // A link already in the target folder is never written through.
        row("link to a folder on the way", {good, {"sub/x.bin", "x"}}, "the link", "a/b", "sub");
        row("link deeper down", {good, {"sub/", {}}, {"sub/deep/x.bin", "x"}}, "the link", "a/b", "sub/deep");
        row("link in the file's place", {good, {"app.bin", "x"}}, "the link", "a/b", "app.bin");
        QList<Entry> many;
        for (int i = 0; i <= 4096; ++i)
            many.append({QStringLiteral("f%1").arg(i), {}});
        row("over the entry cap", many, "more than 4096 entries");
    }
    void refusesTheWholeArchive()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, why);
        QFETCH(QString, target);
        QFETCH(QString, link);
        TestTempDir dir;
        TestTempDir elsewhere;
        const QString zip = dir.filePath("bad.zip");
        QVERIFY(ZipBuilder::write(zip, entries));
        const QByteArray archive = readFile(zip);
        const QString folder = dir.filePath(target);
        if (!link.isEmpty()) {
            const QString at = QDir(folder).filePath(link);
            QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
            QVERIFY(QFile::link(elsewhere.filePath(QFileInfo(link).fileName()), at));
            // A link to a folder leads somewhere that exists; one in a file's place may dangle.
            if (link != QLatin1String("app.bin"))
                QVERIFY(QDir().mkpath(elsewhere.filePath(QFileInfo(link).fileName())));
        }
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, folder);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(why), qPrintable(result.error));
        QVERIFY(result.files.isEmpty());
        // Nothing at all was written, not even the good entry before the bad one.
        QCOMPARE(filesBelow(dir.path()), QStringList{"bad.zip"});
        QCOMPARE(readFile(zip), archive);
        QCOMPARE(filesBelow(elsewhere.path()), QStringList());
    }

    // The cap lies far above what a real package holds, and an archive at the
    // cap unpacks whole.
    void unpacksAsManyEntriesAsTheCap()
    {
        TestTempDir dir;
        QList<Entry> entries;
        for (int i = 0; i < 4096; ++i)
            entries.append({QStringLiteral("d%1/f%2").arg(i % 16).arg(i), QByteArray::number(i)});
        const QString zip = dir.filePath("release.zip");
        QVERIFY(ZipBuilder::write(zip, entries));
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, dir.filePath("out"));
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.files.size(), 4096);
        QCOMPARE(readFile(dir.filePath("out/d15/f4095")), QByteArray("4095"));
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
