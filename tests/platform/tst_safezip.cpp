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

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Bytes that stay as they are in the archive (they do not compress).
QByteArray noise(int size)
{
    QByteArray data(size, '\0');
    quint32 x = 12345;
    for (int i = 0; i < data.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = char(x >> 24);
    }
    return data;
}

// Changes one byte of an entry's stored data, which its checksum then shows.
bool damageEntry(const QString& zipPath, const QByteArray& data)
{
    QFile f(zipPath);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    const int at = bytes.indexOf(data.mid(1000, 16));
    if (at <= 0)
        return false;
    bytes[at] = char(bytes[at] ^ 0x55);
    return f.seek(0) && f.write(bytes) == bytes.size();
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
    // link: a link made there before, below the target, to a folder elsewhere;
    // existing: files in the target before, which must keep their bytes. Every
    // extraction is told to leave the program's own files of the target alone,
    // as the program unpacks into its work folder.
    void refusesTheWholeArchive_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("existing");
        const Entry good{"first.bin", "fine"};
        const auto row = [](const char* name, const QList<Entry>& entries, const char* why,
                            const char* target = "a/b", const char* link = "", const QStringList& existing = {}) {
            QTest::newRow(name) << entries << why << target << link << existing;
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
        // The program's own files: the log, the raw logs, the development folder and the assistance data.
        const char* own = "which would replace";
        const char* into = "which would write into";
        row("the log", {good, {"LogFile.txt", "x"}}, own, ".", "", {"LogFile.txt"});
        row("the log through a dot", {good, {"./LogFile.txt", "x"}}, own, ".", "", {"LogFile.txt"});
        row("the log not written yet", {good, {"LogFile.txt", "x"}}, own, ".");
        row("a raw log", {good, {"Activities/TessorBrio_1.log", "x"}}, into, ".", "", {"Activities/TessorBrio_1.log"});
        row("a new file among the raw logs", {good, {"Activities/new.log", "x"}}, into, ".", "",
            {"Activities/TessorBrio_1.log"});
        row("the raw logs' folder", {good, {"Activities/", {}}}, own, ".", "", {"Activities/TessorBrio_1.log"});
        row("the raw logs' folder as a file", {good, {"Activities", "x"}}, own, ".", "",
            {"Activities/TessorBrio_1.log"});
        row("an image of the development folder", {good, {"QuorvaDevelopment/brio_app.bin", "x"}}, into, ".", "",
            {"QuorvaDevelopment/brio_app.bin"});
        row("into a development folder not made yet", {good, {"QuorvaDevelopment/brio_app.bin", "x"}}, into, ".");
        row("the assistance data", {good, {"QuorvaEPO.epo", "x"}}, own, ".", "", {"QuorvaEPO.epo"});
    }
    void refusesTheWholeArchive()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, why);
        QFETCH(QString, target);
        QFETCH(QString, link);
        QFETCH(QStringList, existing);
        TestTempDir dir;
        TestTempDir elsewhere;
        const QString zip = dir.filePath("bad.zip");
        QVERIFY(ZipBuilder::write(zip, entries));
        const QByteArray archive = readFile(zip);
        const QString folder = dir.filePath(target);
        QStringList expected{"bad.zip"};
        for (const QString& name : existing) {
            QVERIFY(writeFile(QDir(folder).filePath(name), "kept: " + name.toUtf8()));
            expected.append(QDir(dir.path()).relativeFilePath(QDir(folder).filePath(name)));
        }
        expected.sort();
        const QStringList own{QDir(folder).filePath("LogFile.txt"), QDir(folder).filePath("Activities"),
                              QDir(folder).filePath("QuorvaDevelopment"), QDir(folder).filePath("QuorvaEPO.epo")};
        if (!link.isEmpty()) {
            const QString at = QDir(folder).filePath(link);
            QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
            QVERIFY(QFile::link(elsewhere.filePath(QFileInfo(link).fileName()), at));
            // A link to a folder leads somewhere that exists; one in a file's place may dangle.
            if (link != QLatin1String("app.bin"))
                QVERIFY(QDir().mkpath(elsewhere.filePath(QFileInfo(link).fileName())));
        }
        const Platform::ZipExtraction result =
            Platform::extractZipSafely(zip, folder, Platform::DefaultZipSizeCap, own);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(why), qPrintable(result.error));
        QVERIFY(result.files.isEmpty());
        // Nothing at all was written, not even the good entry before the bad one.
        QCOMPARE(filesBelow(dir.path()), expected);
        for (const QString& name : existing)
            QCOMPARE(readFile(QDir(folder).filePath(name)), "kept: " + name.toUtf8());
        QCOMPARE(readFile(zip), archive);
        QCOMPARE(filesBelow(elsewhere.path()), QStringList());
    }

    // A later entry fails after earlier ones were written: the files this
    // extraction made go again, a file it replaced stays (it was there before:
    // the log or a raw log of a caller that guards nothing, a user's own file).
    void failureRemovesOnlyWhatItCreated_data()
    {
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("the cap reached at the last entry") << qint64(3000) << false;
        QTest::newRow("the last entry damaged") << Platform::DefaultZipSizeCap << true;
    }
    void failureRemovesOnlyWhatItCreated()
    {
        QFETCH(qint64, cap);
        QFETCH(bool, damaged);
        TestTempDir dir;
        const QString zip = dir.filePath("fw.zip");
        const QByteArray last = noise(5000);
        QVERIFY(ZipBuilder::write(zip, {{"LogFile.txt", "NEW"}, {"fresh.bin", "made here"},
                                        {"Activities/TessorBrio_1.log", "NEW"}, {"last.bin", last}}));
        if (damaged)
            QVERIFY(damageEntry(zip, last));
        QVERIFY(writeFile(dir.filePath("LogFile.txt"), "the user's log"));
        QVERIFY(writeFile(dir.filePath("Activities/TessorBrio_1.log"), "a raw log"));
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, dir.path(), cap);
        QVERIFY(!result.ok);
        QVERIFY(result.files.isEmpty());
        QCOMPARE(filesBelow(dir.path()), (QStringList{"Activities/TessorBrio_1.log", "LogFile.txt", "fw.zip"}));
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

        // One byte changed after packing fails the checksum.
        const QString zip = dir.filePath("crc.zip");
        const QByteArray data = noise(5000);
        QVERIFY(ZipBuilder::write(zip, {{"image.bin", data}}));
        QVERIFY(damageEntry(zip, data));
        const Platform::ZipExtraction result = Platform::extractZipSafely(zip, dir.filePath("out2"));
        QVERIFY(!result.ok);
        QVERIFY(filesBelow(dir.filePath("out2")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSafeZip)
#include "tst_safezip.moc"
