// Raw-log file names per platform, and serials from the watch that try to leave
// the activities folder.
#include "RawLogNames.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

Q_DECLARE_METATYPE(RecordPlatform)

namespace {
const qint32 kJuly = 1500000000;   // 2017-07-14 02:40:00 UTC
const qint32 kMay = 1527582605;    // 2018-05-29 08:30:05 UTC
} // namespace

class TestRawLogNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Activity names are UTC, daily names local: run in a zone with an offset.
        qputenv("TZ", "IST-5:30");
        // qputenv alone does not reach the C library's cached zone, so tzset re-reads TZ;
        // "IST-5:30" is POSIX for five and a half hours ahead of UTC.
        tzset();
    }

    // Activity names follow prefix_serial_stamp.log with the stamp in UTC; an empty serial leaves
    // two underscores side by side rather than being dropped.
    void activityNames_data()
    {
        QTest::addColumn<RecordPlatform>("platform");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("TessorBrio") << RecordPlatform::brio() << "A1B2C3" << kJuly
                                    << "TessorBrio_A1B2C3_2017-07-14-02-40-00.log";
        QTest::newRow("TessorBrio, no serial") << RecordPlatform::brio() << "" << kJuly
                                               << "TessorBrio__2017-07-14-02-40-00.log";
        // A KavrelPilot on the TessorBrio platform keeps the TessorBrio prefix, so the model name
        // never reaches the file name.
        QTest::newRow("KavrelPilot writes TessorBrio files") << RecordPlatform::brio("KavrelPilot") << "K1" << kJuly
                                                             << "TessorBrio_K1_2017-07-14-02-40-00.log";
        QTest::newRow("TessorArda") << RecordPlatform::arda() << "A1B2C3" << kJuly
                                    << "TessorArda_A1B2C3_2017-07-14-02-40-00.log";
        QTest::newRow("TessorArdaGeneric") << RecordPlatform::arda("TS002") << "Z9" << kJuly
                                           << "TessorArda_Z9_2017-07-14-02-40-00.log";
        // In the test zone kMay is 14:00:05 local, yet the name carries 08-30-05, which shows that
        // activity stamps ignore the local zone.
        QTest::newRow("TessorCiva") << RecordPlatform::civa() << "SN01" << kMay
                                    << "TessorCiva_SN01_2018-05-29-08-30-05.log";
        QTest::newRow("TessorCivaPlus") << RecordPlatform::civa("TessorCivaPlus", "TessorCivaPlus") << "SN01" << kMay
                                        << "TessorCivaPlus_SN01_2018-05-29-08-30-05.log";
        // The first argument of civa() becomes the prefix; the TS005 source name does not appear
        // in the file name.
        QTest::newRow("TessorCivaGeneric") << RecordPlatform::civa("TessorCivaGeneric", "TS005") << "" << kMay
                                           << "TessorCivaGeneric__2018-05-29-08-30-05.log";
        // A start of -1 is accepted and named one second before the epoch rather than rejected.
        QTest::newRow("before 1970") << RecordPlatform::brio() << "A" << -1 << "TessorBrio_A_1969-12-31-23-59-59.log";
    }

    void activityNames()
    {
        QFETCH(RecordPlatform, platform);
        QFETCH(QString, serial);
        QFETCH(int, start);
        QFETCH(QString, expected);
        QCOMPARE(RawLogNames::activityLogName(platform, serial, start), expected);
    }

    // Daily names use local time, and TessorArda names carry no time at all.
    void dailyNames_data()
    {
        QTest::addColumn<RecordPlatform>("platform");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("expected");
        const QDateTime local(QDate(2018, 5, 29), QTime(8, 30, 5), Qt::LocalTime);
        QTest::newRow("TessorBrio") << RecordPlatform::brio() << "A1B2C3" << local
                                    << "Daily_Data_TessorBrio_A1B2C3_2018-05-29-08-30-05.log";
        // 03:00:05 UTC plus 5:30 is 08:30:05 local, so this row must give the same name as the
        // local row above it.
        QTest::newRow("UTC moment named in local time")
            << RecordPlatform::brio() << "A1B2C3" << QDateTime(QDate(2018, 5, 29), QTime(3, 0, 5), Qt::UTC)
            << "Daily_Data_TessorBrio_A1B2C3_2018-05-29-08-30-05.log";
        QTest::newRow("TessorArda: one file per watch") << RecordPlatform::arda() << "A1B2C3" << local
                                                        << "Daily_Data_TessorArda_A1B2C3.log";
        QTest::newRow("VelaWatch") << RecordPlatform::civa("VelaWatch", "VelaWatch") << "V7" << local
                                   << "Daily_Data_VelaWatch_V7_2018-05-29-08-30-05.log";
        QTest::newRow("TessorCiva, no serial") << RecordPlatform::civa() << "" << local
                                               << "Daily_Data_TessorCiva__2018-05-29-08-30-05.log";
    }

    void dailyNames()
    {
        QFETCH(RecordPlatform, platform);
        QFETCH(QString, serial);
        QFETCH(QDateTime, when);
        QFETCH(QString, expected);
        QCOMPARE(RawLogNames::dailyLogName(platform, serial, when), expected);
    }

    // Each character outside [A-Za-z0-9_-] becomes one underscore, and the result is then cut to
    // 64 characters.
    void hostileSerials_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "AZaz09_-" << "AZaz09_-";
        // "../../." is seven characters and gives seven underscores; the slash before "evil" gives
        // one more.
        QTest::newRow("parent folders") << "../../.config/evil" << "_______config_evil";
        QTest::newRow("dot dot") << ".." << "__";
        QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd";
        QTest::newRow("backslash and drive") << "C:\\Windows\\x" << "C__Windows_x";
        QTest::newRow("placeholders") << "%1%2%3" << "_1_2_3";
        QTest::newRow("blank, tab, newline") << "a b\tc\nd" << "a_b_c_d";
        // The explicit length of 3 keeps the embedded NUL, which fromUtf16 would otherwise treat
        // as the end of the text.
        QTest::newRow("NUL") << QString::fromUtf16(u"a\u0000b", 3) << "a_b";
        // ü and ß are one QChar each, so each becomes one underscore even though each takes two
        // bytes in UTF-8.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("S\xC3\xBC\xC3\x9F") << "S__";
        // The emoji is a UTF-16 surrogate pair but gives a single underscore, so replacement
        // counts code points, not UTF-16 units.
        QTest::newRow("outside the BMP is one character") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << "x_y";
        QTest::newRow("64 kept") << QString(64, 'a') << QString(64, 'a');
        QTest::newRow("65 cut to 64") << QString(65, 'b') << QString(64, 'b');
        // "../" repeated 40 times is 120 characters, all replaced, so 64 underscores remain.
        QTest::newRow("long path cut") << QString("../").repeated(40) << QString("___").repeated(40).left(64);
    }

    // The serial keeps [A-Za-z0-9_-], at most 64 characters, and the log is a
    // plain file directly inside the activities folder.
    void hostileSerials()
    {
        QFETCH(QString, serial);
        QFETCH(QString, safe);
        QCOMPARE(RawLogNames::safeSerial(serial), safe);

        // Each data row gets a fresh root, so the entry counts below start from empty.
        TestTempDir root;
        QVERIFY(root.isValid());
        const QString activities = root.filePath("Activities");
        QVERIFY(QDir().mkpath(activities));
        // These three names cover the three naming styles: an activity name, a daily name with a
        // time, and a TessorArda daily name without one.
        const QString names[] = {
            RawLogNames::activityLogName(RecordPlatform::brio(), serial, kJuly),
            RawLogNames::dailyLogName(RecordPlatform::civa(), serial, QDateTime::currentDateTime()),
            RawLogNames::dailyLogName(RecordPlatform::arda(), serial, QDateTime::currentDateTime()),
        };
        for (const QString& name : names) {
            const QString path = RawLogNames::logPath(activities, name);
            // The log's parent must be the activities folder itself, so no part of the serial may
            // add a folder level or climb out.
            QCOMPARE(QFileInfo(path).absolutePath(), QDir(activities).absolutePath());
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
            file.close();
            // The name has to list as a plain file in the folder, which proves the serial created
            // no subfolder.
            QVERIFY(QDir(activities).entryList(QDir::Files).contains(name));
        }
        // Exactly three entries, hidden ones included, means no name made a subfolder or hidden
        // file and the three names stayed distinct.
        QCOMPARE(QDir(activities).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
        // Nothing may be written beside Activities in the root.
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"Activities"});
    }

    void pathIsAbsolute()
    {
        // A relative folder is resolved against the current directory; the path is only built, and
        // no file is created.
        const QString path = RawLogNames::logPath("relative/Activities", "TessorBrio_A_x.log");
        QVERIFY(QFileInfo(path).isAbsolute());
        QCOMPARE(path, QDir::current().absoluteFilePath("relative/Activities/TessorBrio_A_x.log"));
    }
};

QTEST_MAIN(TestRawLogNames)
#include "tst_rawlognames.moc"
