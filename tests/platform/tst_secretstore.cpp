/*
 * Runs the secret store and the login persistence of Globals against a live Secret Service over
 * D-Bus. initTestCase makes one system store and proves, by writing and removing a probe entry,
 * that the service answers. The tests then share that store through the store field, and init
 * clears the two secret keys and the settings before each test so no test sees another's secrets.
 * The tests cover a plain round trip, saving a login so that the password and token stay out of
 * the settings file and the log yet come back on the next Globals, and moving scrambled secrets
 * from old settings into the store.
 */
#include "Globals.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"
#include "SettingsScrambler.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QApplication>
#include <QSettings>
#include <QtTest>

using Platform::SecretStore;

// Against the real Secret Service (the test runner starts a private D-Bus
// session with an unlocked keyring).
class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            // CI must run this for real; a developer's bare ctest may skip it.
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("no D-Bus session: scripts/test.sh provides one with a Secret Service");
            QSKIP("needs a D-Bus session with a Secret Service (scripts/test.sh provides one)");
        }
        // The wait for the store's answer comes from the current timing profile.
        store.reset(SecretStore::createSystemStore(TimingProfile::current().credentialStoreAnswer));
        const auto probe = store->write(QStringLiteral("probe"), QStringLiteral("x"));
        QVERIFY2(probe == SecretStore::Result::Ok, qPrintable(store->lastError()));
        QCOMPARE(store->remove(QStringLiteral("probe")), SecretStore::Result::Ok);
    }

    void init()
    {
        // The results are ignored because the entries may not exist; roundTrip shows that removing
        // an absent entry still returns Ok.
        store->remove(QStringLiteral("password"));
        store->remove(QStringLiteral("accessToken"));
        TestSupport::clearSettings();
    }

    void roundTrip()
    {
        // Non-ASCII letters and symbols check that the value survives the store's encoding
        // unchanged.
        const QString secret = QString::fromUtf8("pä$$ wörd 走");
        QCOMPARE(store->write(QStringLiteral("password"), secret), SecretStore::Result::Ok);
        QString value;
        QCOMPARE(store->read(QStringLiteral("password"), &value), SecretStore::Result::Ok);
        QCOMPARE(value, secret);
        QCOMPARE(store->remove(QStringLiteral("password")), SecretStore::Result::Ok);
        // NotFound, not an error, is the answer for an entry that is absent.
        QCOMPARE(store->read(QStringLiteral("password"), &value), SecretStore::Result::NotFound);
        QCOMPARE(store->remove(QStringLiteral("password")), SecretStore::Result::Ok); // removing nothing is fine
    }

    void savedLoginKeepsSecretsOutOfFiles()
    {
        const QString password = QStringLiteral("Sup3r-Secret-Pw");
        const QString token = QStringLiteral("social-token-0123456789");
        {
            // The scope ends this Globals before the files are read and before the next one is
            // made, as a program exit would.
            Globals g;
            g.account = QStringLiteral("runner@example.com");
            g.password = password;
            g.accessUID = QStringLiteral("uid-77");
            g.accessToken = token;
            g.loginType = QStringLiteral("1");
            g.saveLoginValues();
            g.logger->info(QStringLiteral("after save"));
        }
        const QByteArray settingsFile = TestSupport::readAll(TestSupport::settingsFilePath());
        QVERIFY(!settingsFile.isEmpty());
        QVERIFY(!settingsFile.contains(password.toUtf8()));
        QVERIFY(!settingsFile.contains(token.toUtf8()));
        // Neither key name may appear, so not even an empty or scrambled value is kept under those
        // keys.
        QVERIFY(!settingsFile.contains("password"));
        QVERIFY(!settingsFile.contains("accessToken"));
        // The next start reads everything back.
        Globals next;
        QCOMPARE(next.password, password);
        QCOMPARE(next.accessToken, token);
        QCOMPARE(next.account, QStringLiteral("runner@example.com"));
        QCOMPARE(next.accessUID, QStringLiteral("uid-77"));
        QCOMPARE(next.loginType, QStringLiteral("1"));
        // The log must hold the message written after the save, yet neither secret.
        const QByteArray log = TestSupport::readAll(next.logFilePath);
        QVERIFY(log.contains("after save"));
        QVERIFY(!log.contains(password.toUtf8()));
        QVERIFY(!log.contains(token.toUtf8()));
        // Logout removes the secrets.
        next.clearSavedSecrets();
        // A fresh Globals finds both secrets empty, so the removal reached the store and not only
        // the object.
        Globals afterLogout;
        QVERIFY(afterLogout.password.isEmpty());
        QVERIFY(afterLogout.accessToken.isEmpty());
    }

    void oldScrambledSecretsMoveToTheStore()
    {
        // The values are scrambled with the program's key, in the form the old settings stored
        // them.
        SettingsScrambler scrambler(SettingsScrambler::programKey());
        {
            QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
            settings.setValue(QStringLiteral("account"), scrambler.scrambleToBase64(QStringLiteral("old@example.com")));
            settings.setValue(QStringLiteral("password"), scrambler.scrambleToBase64(QStringLiteral("old-password")));
            settings.setValue(QStringLiteral("accessToken"), scrambler.scrambleToBase64(QStringLiteral("old-token")));
        }
        {
            Globals g;
            QCOMPARE(g.password, QStringLiteral("old-password"));
            QCOMPARE(g.accessToken, QStringLiteral("old-token"));
            QCOMPARE(g.account, QStringLiteral("old@example.com"));
            // The move to the store raises no startup warning.
            QVERIFY(g.startupWarnings.isEmpty());
        }
        QSettings settings(QStringLiteral("Quorva"), QStringLiteral("CONNECT"));
        // After loading, the secret keys are gone from the settings and held in the store instead.
        QVERIFY(!settings.contains(QStringLiteral("password")));
        QVERIFY(!settings.contains(QStringLiteral("accessToken")));
        QString value;
        QCOMPARE(store->read(QStringLiteral("password"), &value), SecretStore::Result::Ok);
        QCOMPARE(value, QStringLiteral("old-password"));
        QCOMPARE(store->read(QStringLiteral("accessToken"), &value), SecretStore::Result::Ok);
        QCOMPARE(value, QStringLiteral("old-token"));
        // And the next start finds them in the store.
        Globals next;
        QCOMPARE(next.password, QStringLiteral("old-password"));
    }

private:
    // Created once in initTestCase and used by init and by every test.
    std::unique_ptr<SecretStore> store;
};

// Makes the application object and then runs the slots in order: initTestCase, then init before
// each test.
QTEST_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
