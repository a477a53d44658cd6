// The first sign-in where no keyring exists yet (outside a desktop session):
// the Secret Service asks for a password for the new keyring in a dialog of
// its own, and the program stops waiting for it before the user answers. The
// log says that the store has not answered yet and, once the dialog is
// answered or dismissed, whether the login was saved; the next start finds it
// saved exactly then. Runs against the real Secret Service and its prompt on
// a display of its own, in a D-Bus session of its own with no keyring.

#include "Globals.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <unistd.h>

using Platform::SecretStore;

namespace {

const char* const kSessionMarker = "QUORVA_PRIVATE_SESSION";

// The log's messages since the given line, without their time stamps.
QStringList messagesSince(const QString& logPath, int from)
{
    QStringList messages;
    for (const QString& line : TestSupport::logLines(logPath).mid(from))
        messages << TestSupport::logMessage(line);
    return messages;
}

// Runs a tool to its end; its standard output, or a null string when it failed.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()) + QLatin1String(" ");
}

} // namespace

class TestSecretStoreFirstUse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStringList missing;
        for (const char* tool : {"Xvfb", "xdotool", "gnome-keyring-daemon", "dbus-update-activation-environment"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                missing << QLatin1String(tool);
        }
        if (!qEnvironmentVariableIsSet(kSessionMarker))
            missing << QStringLiteral("dbus-run-session");
        if (!missing.isEmpty()) {
            const QString why = "needs " + missing.join(", ") + " (scripts/deps.sh installs them)";
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        // The keyring's dialog needs a display; the program's own windows do not come up here.
        display.setProgram(QStringLiteral("Xvfb"));
        display.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        display.start();
        QVERIFY(display.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([this] { return display.canReadLine() || display.state() == QProcess::NotRunning; },
                                20000));
        const QByteArray number = display.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb named no display");
        qputenv("DISPLAY", ":" + number);
        // The dialog is started by the bus, with the bus's environment.
        QVERIFY(!run(QStringLiteral("dbus-update-activation-environment"),
                     {"DISPLAY", "HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
                     .isNull());
        QVERIFY(!run(QStringLiteral("gnome-keyring-daemon"), {"--start", "--components=secrets"}).isNull());
        // A short wait, so the test does not sit out the program's ten seconds.
        TimingProfile::current().credentialStoreAnswer = 1000;
        TestSupport::clearSettings();
    }

    void cleanupTestCase()
    {
        display.kill();
        display.waitForFinished(5000);
    }

    // Dismissed first: the keyring still does not exist, and the next save asks again.
    void firstSaveAsksForANewKeyring_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("signedOutFirst");
        QTest::newRow("dialog dismissed") << false << false;
        QTest::newRow("dialog answered") << true << false;
        // The removal needs no keyring and ends first; the saved login must not stay behind it.
        QTest::newRow("signed out, then the dialog answered") << true << true;
    }

    // The keyring an answered dialog made goes, so the next save asks again.
    void cleanup()
    {
        const QString listed = run(QStringLiteral("dbus-send"),
                                   {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                    "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.freedesktop.Secret.Service", "string:Collections"});
        const QRegularExpression path(QStringLiteral("\"(/org/freedesktop/secrets/collection/\\w+)\""));
        for (auto it = path.globalMatch(listed); it.hasNext();) {
            const QString collection = it.next().captured(1);
            if (!collection.endsWith(QLatin1String("/session")))
                run(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                                                   collection, "org.freedesktop.Secret.Collection.Delete"});
        }
    }
    void firstSaveAsksForANewKeyring()
    {
        QFETCH(bool, answered);
        QFETCH(bool, signedOutFirst);
        const QString password = QStringLiteral("First-Sign-In-7");
        auto program = std::make_unique<Globals>();
        program->account = QStringLiteral("runner@example.com");
        program->password = password;
        const int from = TestSupport::logLines(program->logFilePath).size();
        program->saveLoginValues();
        const QString waiting = QStringLiteral(
            "[Warn] The credential store has not answered yet (no answer from the credential store in 1 s); "
            "whether the password is saved is written here once it answers.");
        QVERIFY2(messagesSince(program->logFilePath, from).contains(waiting),
                 qPrintable(messagesSince(program->logFilePath, from).join('\n')));
        if (signedOutFirst)
            program->clearSavedSecrets();

        // The user meets the keyring's dialog and answers it.
        QString window;
        QVERIFY(QTest::qWaitFor(
            [&] {
                window = run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "gcr-prompter"})
                             .split('\n', Qt::SkipEmptyParts)
                             .value(0)
                             .trimmed();
                return !window.isEmpty();
            },
            20000));
        const QString geometry = run(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", window});
        QVERIFY(!geometry.isNull());
        QMap<QString, int> at;
        for (const QString& line : geometry.split('\n', Qt::SkipEmptyParts))
            at.insert(line.section('=', 0, 0).trimmed(), line.section('=', 1).trimmed().toInt());
        // With no window manager the keys go to the window under the pointer.
        QVERIFY(!run(QStringLiteral("xdotool"), {"mousemove", QString::number(at["X"] + at["WIDTH"] / 2),
                                                 QString::number(at["Y"] + at["HEIGHT"] / 2)})
                     .isNull());
        QTest::qWait(300);
        const QString keyringPassword = QStringLiteral("keyring-pw");
        const QList<QStringList> keys = answered
            ? QList<QStringList>{{"type", "--delay", "20", keyringPassword}, {"key", "Tab"},
                                 {"type", "--delay", "20", keyringPassword}, {"key", "Return"}}
            : QList<QStringList>{{"key", "Escape"}};
        for (const QStringList& step : keys)
            QVERIFY(!run(QStringLiteral("xdotool"), step).isNull());

        const QString outcome = signedOutFirst
            ? QStringLiteral("[Info] The credential store answered: the password is saved, yet it was removed since; "
                             "it is removed again.")
            : answered ? QStringLiteral("[Info] The credential store answered: the password is saved.")
                       : QStringLiteral("[Warn] The credential store answered: the password is not saved (");
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QStringList said = messagesSince(program->logFilePath, from);
                         return std::any_of(said.begin(), said.end(),
                                            [&](const QString& line) { return line.startsWith(outcome); });
                     },
                     20000),
                 qPrintable(messagesSince(program->logFilePath, from).join('\n')));
        // Never that it was not saved while it was, nor the secret itself.
        const QStringList said = messagesSince(program->logFilePath, from);
        QCOMPARE(said.filter(QStringLiteral("password is not saved")).isEmpty(), answered);
        QVERIFY(!said.join('\n').contains(password));
        program.reset();

        // The next start signs in by itself exactly when the login was saved.
        const bool saved = answered && !signedOutFirst;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QString value;
                std::unique_ptr<SecretStore> store(SecretStore::createSystemStore(1000));
                return (store->read(QStringLiteral("password"), &value) == SecretStore::Result::Ok) == saved;
            },
            10000));
        Globals next;
        QCOMPARE(next.password, saved ? password : QString());
        next.clearSavedSecrets();
    }

private:
    QProcess display;
};

int main(int argc, char** argv)
{
    // A D-Bus session of its own, with no keyring in it yet: the one the
    // other tests share has its keyring made and unlocked.
    if (!qEnvironmentVariableIsSet(kSessionMarker)) {
        qputenv(kSessionMarker, "1");
        std::vector<char*> command{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            command.push_back(argv[i]);
        command.push_back(nullptr);
        ::execvp(command.front(), command.data());
        qunsetenv(kSessionMarker); // not there: initTestCase says so
    }
    QApplication app(argc, argv);
    TestSecretStoreFirstUse test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secretstore_first_use.moc"
