/*
 * Drives QuorvaLogger through a temporary folder and reads its files back to pin down its two
 * channels. Each info, warn or error call writes one text line at once, in the form "[Tag] date
 * time:message". Debug calls are dropped, and the text file only appears with its first line. The
 * activity and assets logs take raw bytes between an open (overwrite or append) and a close, and
 * they report their own trouble as lines in the text log. Every test shares one TestTempDir for
 * the whole object, so each test and data row picks a file name of its own.
 */
#include "QuorvaLogger.h"
#include "TempDir.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::logLines;
using TestSupport::readAll;

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and row. The folder is made once with the test object and
    // outlives all of them.
    void init() { QVERIFY(dir.isValid()); }

    void lineFormat_data()
    {
        // The level picks the call below: 0 is info, 1 is warn and anything else is error. The tag
        // is the bracketed word that call must write.
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("tag");
        QTest::newRow("info") << 0 << "hello" << "Info";
        QTest::newRow("warn") << 1 << "careful" << "Warn";
        QTest::newRow("error") << 2 << "broken" << "Error";
        QTest::newRow("empty message") << 0 << "" << "Info";
        // Checks that the message is written verbatim, with no %-argument substitution on the way.
        QTest::newRow("placeholders stay") << 2 << "100% %1 %2 done" << "Error";
        QTest::newRow("non-ASCII") << 0 << QString::fromUtf8("走る Läufer") << "Info";
    }
    void lineFormat()
    {
        QFETCH(int, level);
        QFETCH(QString, message);
        QFETCH(QString, tag);
        // The data tag names the file, so each row starts from a file that does not exist yet.
        const QString path = dir.filePath(QStringLiteral("log-%1.txt").arg(QTest::currentDataTag()));
        QuorvaLogger logger(path);
        QVERIFY(!QFile::exists(path)); // nothing is created before the first line
        if (level == 0)
            logger.info(message);
        else if (level == 1)
            logger.warn(message);
        else
            logger.error(message);
        const QStringList lines = logLines(path);
        QCOMPARE(lines.size(), 1);
        // The line holds the bracketed tag, a space, a four-digit-year date, a space and a time to
        // the second, then a colon right before the message. The capture takes everything after
        // that colon, so an empty message leaves a line ending in the colon.
        const QRegularExpression form(QStringLiteral("^\\[%1\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:(.*)$").arg(tag));
        const auto match = form.match(lines.first());
        QVERIFY2(match.hasMatch(), qPrintable(lines.first()));
        QCOMPARE(match.captured(1), message);
        // The line ends in a newline, so the next call starts on a fresh line.
        QVERIFY(readAll(path).endsWith('\n'));
    }

    void debugIsDropped()
    {
        const QString path = dir.filePath(QStringLiteral("debug.txt"));
        QuorvaLogger logger(path);
        logger.debug(QStringLiteral("trace"));
        // A debug call neither writes nor creates the file.
        QVERIFY(!QFile::exists(path));
        logger.info(QStringLiteral("a"));
        logger.debug(QStringLiteral("b"));
        logger.warn(QStringLiteral("c"));
        const QStringList lines = logLines(path);
        // Of the three calls, only info and warn reach the file, and they arrive in call order.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(QStringLiteral(":a")));
        QVERIFY(lines[1].endsWith(QStringLiteral(":c")));
    }

    void eachLineReachesTheFileAtOnce()
    {
        // Nothing is buffered between two lines: another reader sees each line at once.
        const QString path = dir.filePath(QStringLiteral("flush.txt"));
        QuorvaLogger logger(path);
        logger.info(QStringLiteral("one"));
        // Read back while the logger object still exists, so no destructor has had a chance to
        // flush.
        QCOMPARE(logLines(path).size(), 1);
        logger.info(QStringLiteral("two"));
        QCOMPARE(logLines(path).size(), 2);
    }

    void unwritableLogLosesLineQuietly()
    {
        // The log path is a folder: lines are lost, nothing crashes, later lines try again.
        const QString path = dir.filePath(QStringLiteral("folder"));
        // A folder at the log path makes every open for writing fail.
        QVERIFY(QDir().mkpath(path));
        QuorvaLogger logger(path);
        logger.info(QStringLiteral("lost"));
        logger.error(QStringLiteral("lost too"));
        // The test passes when both calls have returned and the folder is left as it was.
        QVERIFY(QFileInfo(path).isDir());
    }

    void rawLogOverwriteAndAppend()
    {
        const QString text = dir.filePath(QStringLiteral("text.txt"));
        const QString raw = dir.filePath(QStringLiteral("raw.log"));
        QuorvaLogger logger(text);
        // true overwrites the file from its start; false, as in the second open, appends to what
        // is there.
        logger.openActivityLogger(raw, true);
        logger.writeActivityLog(QByteArray("\x11\x18\x03", 3));
        logger.closeActivityLogger();
        logger.openActivityLogger(raw, false);
        // Bytes 00 and FF go through unchanged, so the data are written as raw bytes, not as text.
        logger.writeActivityLog(QByteArray("\x00\xff", 2));
        logger.closeActivityLogger();
        QCOMPARE(readAll(raw), QByteArray("\x11\x18\x03\x00\xff", 5));
        logger.openActivityLogger(raw, true);
        logger.writeActivityLog("new");
        logger.closeActivityLogger();
        // Opening with true again discards the five earlier bytes.
        QCOMPARE(readAll(raw), QByteArray("new"));
        // Closing twice and writing after closing change nothing.
        logger.closeActivityLogger();
        logger.writeActivityLog("late");
        QCOMPARE(readAll(raw), QByteArray("new"));
        // Successful raw logging writes nothing to the text log, which is never even created.
        QVERIFY(!QFile::exists(text));
    }

    void openingAgainClosesTheHeldLog_data()
    {
        QTest::addColumn<bool>("assets");
        QTest::newRow("activity log") << false;
        QTest::newRow("assets log") << true;
    }
    void openingAgainClosesTheHeldLog()
    {
        QFETCH(bool, assets);
        // The row flag goes into every file name, so the two rows never share files.
        const QString text = dir.filePath(QStringLiteral("busy-%1.txt").arg(assets));
        const QString first = dir.filePath(QStringLiteral("first-%1.log").arg(assets));
        const QString second = dir.filePath(QStringLiteral("second-%1.log").arg(assets));
        QuorvaLogger logger(text);
        // Both lambdas route to the activity or the assets member by the row, so one body tests
        // both channels.
        auto open = [&](const QString& p) { assets ? logger.openAssetsLogger(p, true) : logger.openActivityLogger(p, true); };
        auto write = [&](const QByteArray& d) { assets ? logger.writeAssetsLog(d) : logger.writeActivityLog(d); };
        open(first);
        write("A");
        // Opening while the first log is held closes it, logs one line and still opens the second.
        open(second);
        write("B");
        assets ? logger.closeAssetsLogger() : logger.closeActivityLogger();
        // Later bytes never reach the earlier recording.
        QCOMPARE(readAll(first), QByteArray("A"));
        QCOMPARE(readAll(second), QByteArray("B"));
        const QStringList lines = logLines(text);
        QCOMPARE(lines.size(), 1);
        // That single line is the not-closed complaint, naming the channel.
        QVERIFY(lines.first().endsWith(assets ? QStringLiteral(":Previous assets logger is not closed.")
                                              : QStringLiteral(":Previous activity logger is not closed.")));
    }

    void failedRawOpenIsReleased()
    {
        const QString text = dir.filePath(QStringLiteral("failed.txt"));
        QuorvaLogger logger(text);
        // The folder does not exist, so this open fails.
        logger.openActivityLogger(dir.filePath(QStringLiteral("missing/folder/x.log")), true);
        logger.writeActivityLog("dropped");
        QStringList lines = logLines(text);
        QCOMPARE(lines.size(), 1);
        // The failed open logs exactly one error line, and the write that follows is dropped
        // without a further line.
        QVERIFY(lines.first().startsWith(QStringLiteral("[Error] ")));
        // The next open works and is not refused as busy.
        const QString good = dir.filePath(QStringLiteral("good.log"));
        logger.openActivityLogger(good, true);
        logger.writeActivityLog("kept");
        logger.closeActivityLogger();
        QCOMPARE(readAll(good), QByteArray("kept"));
        // Still one line, so the second open raised no not-closed complaint.
        QCOMPARE(logLines(text).size(), 1);
    }

    // A raw log whose writes fail (a full disk) says so once per file, not per write.
    void failedRawWriteWarnsOncePerFile_data()
    {
        QTest::addColumn<bool>("assets");
        QTest::newRow("activity log") << false;
        QTest::newRow("assets log") << true;
    }
    void failedRawWriteWarnsOncePerFile()
    {
        QFETCH(bool, assets);
        // On Linux /dev/full opens for writing, but every write to it fails for lack of space.
        const QString full = QStringLiteral("/dev/full");
        if (!QFileInfo(full).exists())
            QSKIP("no /dev/full here");
        const QString text = dir.filePath(QStringLiteral("full-%1.txt").arg(assets));
        QuorvaLogger logger(text);
        auto open = [&](const QString& p) { assets ? logger.openAssetsLogger(p, true) : logger.openActivityLogger(p, true); };
        auto write = [&](const QByteArray& d) { assets ? logger.writeAssetsLog(d) : logger.writeActivityLog(d); };
        auto close = [&]() { assets ? logger.closeAssetsLogger() : logger.closeActivityLogger(); };
        const QString what = assets ? QStringLiteral("assets") : QStringLiteral("activity");

        open(full);
        for (int i = 0; i < 5; ++i)
            write(QByteArray(100, char(i)));
        close();
        QStringList lines = logLines(text);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("[Warn] ")), qPrintable(lines.first()));
        // The line names the channel and the path, followed after the colon by a reason.
        QVERIFY2(lines.first().contains(QStringLiteral("Cannot write the %1 log /dev/full: ").arg(what)),
                 qPrintable(lines.first()));

        // A good file after it writes quietly; the next full one is said again.
        const QString good = dir.filePath(QStringLiteral("good-%1.log").arg(assets));
        open(good);
        write("kept");
        close();
        QCOMPARE(readAll(good), QByteArray("kept"));
        // The good file opened after the full one adds no line.
        QCOMPARE(logLines(text).size(), 1);
        open(full);
        write("lost");
        write("lost");
        close();
        lines = logLines(text);
        // Opening /dev/full anew warns again, once for its two writes, so the once-per-file state
        // resets on each open.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().contains(QStringLiteral("Cannot write the %1 log /dev/full: ").arg(what)));
    }

private:
    // One temporary folder shared by every test and row of this object.
    TestTempDir dir;
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
