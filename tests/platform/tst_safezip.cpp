#include "SafeZip.h"
#include "TestSupport.h"
#include "UpdaterLauncher.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList filesUnder(const QString& root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

// The one zip extraction of the program: nothing outside the target, ever.
class TestSafeZip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_data()
    {
        QTest::addColumn<QString>("bad");
        QTest::addColumn<quint32>("mode");
        QTest::newRow("parent folder") << "../escape.txt" << quint32(0100644);
        QTest::newRow("parent inside a path") << "a/../../escape.txt" << quint32(0100644);
        QTest::newRow("absolute") << "/tmp/escape.txt" << quint32(0100644);
        QTest::newRow("drive letter") << "C:/escape.txt" << quint32(0100644);
        QTest::newRow("backslash") << "a\\..\\escape.txt" << quint32(0100644);
        QTest::newRow("empty part") << "a//b.txt" << quint32(0100644);
        QTest::newRow("symbolic link") << "link" << quint32(0120777);
    }
    // One bad entry refuses the whole archive before anything is written.
    void refused()
    {
        QFETCH(QString, bad);
        QFETCH(quint32, mode);
        QTemporaryDir dir;
        const QString zipPath = dir.filePath("package.zip");
        QVERIFY(TestSupport::writeZip(zipPath, {{"good/first.txt", "first"}, {bad, "/etc/passwd", mode}, {"good/last.txt", "last"}}));
        const QString target = dir.filePath("target/inner");
        QString error;
        QStringList written;
        QVERIFY(!Platform::extractZipSafely(zipPath, target, &error, &written));
        QVERIFY(!error.isEmpty());
        QVERIFY(written.isEmpty());
        QCOMPARE(filesUnder(dir.path()), QStringList{"package.zip"});
    }

    void extracts()
    {
        QTemporaryDir dir;
        const QString zipPath = dir.filePath("release.zip");
        QVERIFY(TestSupport::writeZip(zipPath, {{"QuorvaCONNECT/", {}, 040755},
                                   {"QuorvaCONNECT/app.bin", QByteArray(70000, 'a')},
                                   {"QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe", "#!/bin/sh\n", 0100755}}));
        const QString target = dir.filePath("work");
        QDir().mkpath(target + "/QuorvaCONNECT");
        QFile old(target + "/QuorvaCONNECT/app.bin");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file that must be replaced completely");
        old.close();
        QStringList written;
        QString error;
        QVERIFY2(Platform::extractZipSafely(zipPath, target, &error, &written), qPrintable(error));
        QCOMPARE(written.size(), 2);
        QFile app(target + "/QuorvaCONNECT/app.bin");
        QVERIFY(app.open(QIODevice::ReadOnly));
        QCOMPARE(app.readAll(), QByteArray(70000, 'a'));
        const QFileInfo updater(target + "/QuorvaCONNECTUpdate/QuorvaCONNECTUpdate.exe");
        QVERIFY(updater.isFile());
        QVERIFY(updater.permissions() & QFile::ExeOwner);
        QVERIFY(!(QFileInfo(app).permissions() & QFile::ExeOwner));
    }

    // An archive larger than the limit is refused, and what was written for it goes.
    void sizeLimit()
    {
        QTemporaryDir dir;
        const QString zipPath = dir.filePath("big.zip");
        QVERIFY(TestSupport::writeZip(zipPath, {{"a.bin", QByteArray(4000, 'x')}, {"b.bin", QByteArray(4000, 'y')}}));
        Platform::ZipLimits limits;
        limits.maxTotalBytes = 6000;
        QString error;
        QVERIFY(!Platform::extractZipSafely(zipPath, dir.filePath("out"), &error, nullptr, limits));
        QCOMPARE(filesUnder(dir.path()), QStringList{"big.zip"});
        limits.maxTotalBytes = 8000;
        limits.maxEntries = 1;
        QVERIFY(!Platform::extractZipSafely(zipPath, dir.filePath("out"), &error, nullptr, limits));
    }

    void notAnArchive()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("x.zip"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a zip at all");
        file.close();
        QString error;
        QVERIFY(!Platform::extractZipSafely(file.fileName(), dir.filePath("out"), &error));
        QVERIFY(!Platform::extractZipSafely(dir.filePath("missing.zip"), dir.filePath("out"), &error));
    }

    // How a list becomes one Windows command line that splits back into the same list.
    void windowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"a", "b"} << "\"a\" \"b\"";
        QTest::newRow("blanks") << QStringList{"C:/Program Files/Quorva"} << "\"C:/Program Files/Quorva\"";
        QTest::newRow("quote inside") << QStringList{"say \"hi\""} << "\"say \\\"hi\\\"\"";
        QTest::newRow("trailing backslash") << QStringList{"C:\\dir\\"} << "\"C:\\dir\\\\\"";
        QTest::newRow("backslashes before a quote") << QStringList{"a\\\"b"} << "\"a\\\\\\\"b\"";
        QTest::newRow("empty") << QStringList{""} << "\"\"";
    }
    void windowsCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(Platform::windowsCommandLine(arguments), line);
    }
};

QTEST_GUILESS_MAIN(TestSafeZip)
#include "tst_safezip.moc"
