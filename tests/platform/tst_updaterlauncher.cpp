/*
 * Checks, row by row, that Platform::windowsCommandLine wraps each argument in quotes. Quotes
 * inside an argument are escaped, and backslashes that precede a quote or the closing quote are
 * doubled. Other backslashes are left as they are, and an empty argument still becomes a pair of
 * quotes.
 */
#include "UpdaterLauncher.h"

#include <QtTest>

// How the updater's argument list becomes one Windows command line that the C
// runtime splits back into the same list.
class TestUpdaterLauncher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"a", "b"} << "\"a\" \"b\"";
        QTest::newRow("blanks") << QStringList{"C:/Program Files/Quorva"} << "\"C:/Program Files/Quorva\"";
        QTest::newRow("quote inside") << QStringList{"say \"hi\""} << "\"say \\\"hi\\\"\"";
        // The trailing backslash is doubled so the closing quote that is added is not read as
        // escaped.
        QTest::newRow("trailing backslash") << QStringList{"C:\\dir\\"} << "\"C:\\dir\\\\\"";
        // One backslash before a quote becomes three: the backslash is doubled and one more
        // escapes the quote.
        QTest::newRow("backslashes before a quote") << QStringList{"a\\\"b"} << "\"a\\\\\\\"b\"";
        QTest::newRow("backslashes inside stay") << QStringList{"C:\\a b\\c"} << "\"C:\\a b\\c\"";
        QTest::newRow("empty") << QStringList{""} << "\"\"";
    }
    void windowsCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(Platform::windowsCommandLine(arguments), line);
    }
};

QTEST_GUILESS_MAIN(TestUpdaterLauncher)
#include "tst_updaterlauncher.moc"
