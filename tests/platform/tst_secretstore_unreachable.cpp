#include "Globals.h"
#include "QuorvaLogger.h"
#include "SettingsScrambler.h"
#include "TestSupport.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

// No credential store can be reached: login goes on, nothing secret is
// written anywhere, one Warn line says so.
class TestSecretStoreUnreachable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorva-bus");
        qunsetenv("DISPLAY");
    }

    void loginGoesOnWithoutStore()
    {
        TestSupport::clearSettings();
        SettingsScrambler scrambler(SettingsScrambler::programKey());
        {
            QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
            settings.setValue(QStringLiteral("password"), scrambler.scrambleToBase64(QStringLiteral("legacy-pw")));
        }
        Globals g;
        // The old settings copy serves this run only and is removed at once.
        QCOMPARE(g.password, QStringLiteral("legacy-pw"));
        QVERIFY(!QSettings(QStringLiteral("Quorva"), QStringLiteral("CONNECT")).contains(QStringLiteral("password")));
        g.logger->info(QStringLiteral("----------Start"));
        g.flushStartupWarnings();

        g.account = QStringLiteral("runner@example.com");
        g.password = QStringLiteral("Another-Secret-9");
        g.accessToken = QStringLiteral("token-abcdef");
        g.saveLoginValues();
        QCOMPARE(g.password, QStringLiteral("Another-Secret-9")); // the login itself is untouched

        const QByteArray settingsFile = TestSupport::readAll(TestSupport::settingsFilePath());
        for (const QByteArray& secret : {QByteArray("legacy-pw"), QByteArray("Another-Secret-9"), QByteArray("token-abcdef")}) {
            QVERIFY(!settingsFile.contains(secret));
            QVERIFY(!TestSupport::readAll(g.logFilePath).contains(secret));
        }
        QVERIFY(!settingsFile.contains("password"));
        const QStringList warnings = TestSupport::logLines(g.logFilePath).filter(QStringLiteral("[Warn]"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QStringLiteral("credential store")));

        // Nothing was saved: the next start signs nobody in.
        Globals next;
        QVERIFY(next.password.isEmpty());
        QVERIFY(next.accessToken.isEmpty());
        QCOMPARE(next.account, QStringLiteral("runner@example.com"));
    }
};

QTEST_MAIN(TestSecretStoreUnreachable)
#include "tst_secretstore_unreachable.moc"
