// The first sign-in where no keyring exists yet (outside a desktop session):
// the Secret Service asks for a password for the new keyring in a dialog of
// its own, and the program stops waiting for it before the user answers. The
// log says that the store has not answered yet and, once the dialog is
// answered or dismissed, whether the login was saved; the next start finds it
// saved exactly then. Where the keychain library itself gives up waiting for
// the store, the log says that the outcome is not known, and the store may
// still save it. Runs against the real Secret Service and its prompt on a
// display of its own, in a D-Bus session of its own with no keyring.

#include "Globals.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"
#include "TestSupport.h"
#include "TimingProfile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

using Platform::SecretStore;

namespace {

const char* const kSessionMarker = "QUORVA_PRIVATE_SESSION";

using TestSupport::logMessagesSince;

// Runs a tool to its end; its standard output, or a null string when it failed.
// The event loop runs meanwhile: the program's calls to the keyring go on
// only in it, and a busy machine takes a while to start each tool, so a test
// that polls with tools would otherwise hold those calls back.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(20000)
        || !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput()) + QLatin1String(" ");
}

// The program the bus starts for the keyring's dialog, as its activation file
// names it; empty where there is none.
QString keyringPrompter()
{
    QFile service(QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                         QStringLiteral("dbus-1/services/org.gnome.keyring.SystemPrompter.service")));
    if (!service.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : service.readAll().split('\n')) {
        if (line.startsWith("Exec=")) {
            const QString program = QString::fromLocal8Bit(line.mid(5).trimmed()).section(' ', 0, 0);
            return QFileInfo(program).isExecutable() ? program : QString();
        }
    }
    return QString();
}

// Whether the log says, since line `from`, a message that starts so (waiting for it a while).
bool logSays(const QString& logPath, int from, const QString& start, int waitMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList said = logMessagesSince(logPath, from);
            return std::any_of(said.begin(), said.end(), [&](const QString& line) { return line.startsWith(start); });
        },
        waitMs);
}

// Whether the store comes to hold this password as a next start reads it (none: empty).
bool savedPasswordBecomes(const QString& expected)
{
    return QTest::qWaitFor(
        [&] {
            QString value;
            std::unique_ptr<SecretStore> store(SecretStore::createSystemStore(1000));
            const auto result = store->read(QStringLiteral("password"), &value);
            return expected.isEmpty() ? result == SecretStore::Result::NotFound
                                      : result == SecretStore::Result::Ok && value == expected;
        },
        10000);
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
        if (keyringPrompter().isEmpty())
            missing << QStringLiteral("the keyring's dialog, gcr-prompter (package gcr)");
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
        if (stoppedStore > 0)
            ::kill(stoppedStore, SIGCONT);
        stoppedStore = 0;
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
        QVERIFY2(logMessagesSince(program->logFilePath, from).contains(waiting),
                 qPrintable(logMessagesSince(program->logFilePath, from).join('\n')));
        if (signedOutFirst)
            program->clearSavedSecrets();

        answerKeyringDialog(answered);
        if (QTest::currentTestFailed())
            return;

        const QString outcome = signedOutFirst
            ? QStringLiteral("[Info] The credential store answered: the password is saved, yet it was removed since; "
                             "it is removed again.")
            : answered ? QStringLiteral("[Info] The credential store answered: the password is saved.")
                       : QStringLiteral("[Warn] The credential store answered: the password is not saved (");
        QVERIFY2(logSays(program->logFilePath, from, outcome),
                 qPrintable(logMessagesSince(program->logFilePath, from).join('\n')));
        // Never that it was not saved while it was, nor the secret itself.
        const QStringList said = logMessagesSince(program->logFilePath, from);
        QCOMPARE(said.filter(QStringLiteral("password is not saved")).isEmpty(), answered);
        QVERIFY(!said.join('\n').contains(password));
        program.reset();

        // The next start signs in by itself exactly when the login was saved.
        const bool saved = answered && !signedOutFirst;
        QVERIFY(savedPasswordBecomes(saved ? password : QString()));
        Globals next;
        QCOMPARE(next.password, saved ? password : QString());
        next.clearSavedSecrets();
    }

    // The store holds a save past the keychain library's own wait (25 s), as a
    // keyring busy with something else does: the library gives up, yet the
    // request stays queued with the store, which saves it once it goes on.
    // (A dialog of gnome-keyring left open does not make the library give up:
    // it waits for the dialog's answer however long.) The keyring is made
    // first through its dialog, as in a first sign-in.
    void saveOutlivesTheLibrarysWait()
    {
        auto program = std::make_unique<Globals>();
        program->account = QStringLiteral("runner@example.com");
        program->password = QStringLiteral("First-Sign-In-7");
        int from = TestSupport::logLines(program->logFilePath).size();
        program->saveLoginValues();
        answerKeyringDialog(true);
        if (QTest::currentTestFailed())
            return;
        // Both calls of the save ended, so the store is held with nothing of ours under way.
        for (const char* answer : {"[Info] The credential store answered: the password is saved.",
                                   "[Info] The credential store answered: the saved access token is removed."})
            QVERIFY2(logSays(program->logFilePath, from, answer),
                     qPrintable(logMessagesSince(program->logFilePath, from).join('\n')));

        const QString owner = run(QStringLiteral("dbus-send"),
                                  {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:org.freedesktop.secrets"});
        stoppedStore = QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(owner).captured(1).toInt();
        QVERIFY2(stoppedStore > 0, qPrintable(owner));
        QCOMPARE(::kill(stoppedStore, SIGSTOP), 0);

        const QString password = QStringLiteral("Changed-Since-8");
        program->password = password;
        from = TestSupport::logLines(program->logFilePath).size();
        program->saveLoginValues();
        QVERIFY2(logSays(program->logFilePath, from,
                         "[Warn] The credential store did not answer: whether the password is saved is not known (",
                         60000),
                 qPrintable(logMessagesSince(program->logFilePath, from).join('\n')));
        QVERIFY(logMessagesSince(program->logFilePath, from).filter(QStringLiteral("password is not saved")).isEmpty());
        QCOMPARE(::kill(stoppedStore, SIGCONT), 0);
        stoppedStore = 0;
        program.reset();

        // The next start signs in with the password saved last.
        QVERIFY(savedPasswordBecomes(password));
        Globals next;
        QCOMPARE(next.password, password);
        next.clearSavedSecrets();
    }

private:
    // The user meets the keyring's dialog and answers it (or dismisses it).
    void answerKeyringDialog(bool answered)
    {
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
    }

    QProcess display;
    // The keyring's process while the test holds it stopped.
    pid_t stoppedStore = 0;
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
