// The program ends with a watch attached: whether its window is closed, or the
// program gets SIGTERM (a plain kill), SIGINT (Ctrl-C in its terminal) or
// SIGHUP (its terminal closed, an ssh session dropped), or its display goes
// first (a private X server that took the terminal's Ctrl-C before it), the
// watch's port is closed first, so the port's lock file does not outlive the
// program and keep another user off the watch.

#include "DevicesController.h"
#include "GuiRun.h"
#include "LoginWindow.h"
#include "QuorvaPushButton.h"
#include "SingleObject.h"
#include "Startup.h"
#include "TempDir.h"
#include "WatchEmulator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <csignal>

namespace {

// The lock file QSerialPort keeps for a port while it is open: named after the
// port's path, in the first of its lock folders it can write to.
QString lockFileOf(const QString& portPath)
{
    QString name = portPath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QStringLiteral("LCK.."));
    const QStringList folders{QStringLiteral("/var/lock"),        QStringLiteral("/etc/locks"),
                              QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                              QStringLiteral("/tmp"),             QStringLiteral("/var/tmp"),
                              QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
                              QDir::tempPath()};
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(name);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

// The process id a lock file names (its first line).
qint64 lockOwner(const QString& lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readLine().trimmed().toLongLong();
}

// The program's environment: settings, work folder and instance lock of its
// own, the session's keyring, the watch's port listed.
bool programEnvironment(const TestTempDir& home, const WatchEmulator& watch, QProcessEnvironment* env)
{
    *env = QProcessEnvironment::systemEnvironment();
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString path = home.filePath(QLatin1String(folder));
        if (!QDir().mkpath(path)
            || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        env->insert(QLatin1String(folder), path);
    }
    env->insert(QStringLiteral("QUORVA_EXTRA_PORTS"), watch.portPath());
    return true;
}

// Waits until the program holds the watch's port. The search opens it at its
// first look; the lock file is made first and its process id written into it after.
bool waitForLock(const QProcess& program, const WatchEmulator& watch, QString* lock)
{
    const bool settled = QTest::qWaitFor(
        [&] {
            *lock = lockFileOf(watch.portPath());
            return (!lock->isEmpty() && lockOwner(*lock) > 0) || program.state() == QProcess::NotRunning;
        },
        60000);
    if (!settled || lock->isEmpty()) {
        qWarning("the program never opened the watch's port");
        return false;
    }
    if (lockOwner(*lock) != program.processId()) {
        qWarning("the lock %s names %lld, not the program", qPrintable(*lock), lockOwner(*lock));
        return false;
    }
    return true;
}

} // namespace

class TestProgramEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The program binary, holding the watch's port, gets a signal: it ends
    // normally and its lock file is gone. (Run before the test that starts the
    // program in this process: that one's search would go on afterwards.)
    void signalClosesPort_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("hangUpIgnored");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        // Started under nohup: the hang-up passes it by, a later kill ends it.
        QTest::newRow("SIGHUP under nohup") << int(SIGHUP) << true;
    }
    void signalClosesPort()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, hangUpIgnored);
        WatchEmulator watch;
        QVERIFY(watch.start({}));

        TestTempDir home;
        QProcessEnvironment env;
        QVERIFY(programEnvironment(home, watch, &env));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        // An ignored signal stays ignored across the program's exec, as nohup leaves it.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction ownHangUp = {};
        if (hangUpIgnored)
            QCOMPARE(::sigaction(SIGHUP, &ignore, &ownHangUp), 0);
        program.start(QStringLiteral(QUORVA_PROGRAM), QStringList());
        if (hangUpIgnored)
            QCOMPARE(::sigaction(SIGHUP, &ownHangUp, nullptr), 0);
        QVERIFY(program.waitForStarted(30000));

        QString lock;
        QVERIFY(waitForLock(program, watch, &lock));

        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signalNumber), 0);
        if (hangUpIgnored) {
            QVERIFY(!program.waitForFinished(2000));
            QCOMPARE(lockOwner(lock), program.processId());
            QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        }
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    }

    // The program shows its window on an X server of its own, and that server
    // ends first (it took the terminal's Ctrl-C before the program did): Qt's
    // X11 platform then ends the process at once, and the port must still be
    // closed on that road.
    void lostDisplayClosesPort()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("CI"))
                QFAIL("needs Xvfb (scripts/deps.sh installs it)");
            QSKIP("needs Xvfb (scripts/deps.sh installs it)");
        }
        QProcess display;
        display.setProgram(QStringLiteral("Xvfb"));
        display.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        display.setProcessChannelMode(QProcess::SeparateChannels);
        display.setStandardErrorFile(QProcess::nullDevice());
        display.start();
        QVERIFY(display.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return display.canReadLine() || display.state() == QProcess::NotRunning; },
                                20000));
        const QByteArray number = display.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb named no display");

        WatchEmulator watch;
        QVERIFY(watch.start({}));
        TestTempDir home;
        QProcessEnvironment env;
        QVERIFY(programEnvironment(home, watch, &env));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(number));
        // Under the sanitizers, the X keyboard library's own string reads trip
        // the strict string checks as the connection is made; the rest stays checked.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(QUORVA_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted(30000));
        QString lock;
        QVERIFY(waitForLock(program, watch, &lock));

        display.terminate();
        QVERIFY(display.waitForFinished(30000));
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // A lock left behind names a process that has gone: it goes here too.
        const bool left = QFile::exists(lock);
        if (left)
            QFile::remove(lock);
        QVERIFY2(!left, qPrintable(lock));
    }

    // The user closes the window while the watch is filed and its port held:
    // the program ends and the lock file is gone.
    void windowCloseClosesPort()
    {
        GuiRun::shortenWaits();
        WatchEmulator watch;
        QVERIFY(watch.start({}));
        qputenv("QUORVA_EXTRA_PORTS", watch.portPath().toLocal8Bit());

        QString lock;
        bool closed = false;
        QTimer script;
        connect(&script, &QTimer::timeout, this, [&] {
            if (!SingleObject<LoginWindow>::exists() || !LoginWindow::instance()->isVisible()
                || DevicesController::instance()->connectedDeviceCount() != 1)
                return;
            lock = lockFileOf(watch.portPath());
            if (lock.isEmpty())
                return;
            script.stop();
            closed = true;
            QTest::mouseClick(LoginWindow::instance()->closeButton, Qt::LeftButton);
        });
        script.start(20);
        // Should the watch never be found, the program still ends and the test fails below.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QApplication::quit(); });
        giveUp.start(60000);
        char name[] = "QuorvaCONNECT";
        char* argv[] = {name, nullptr};
        const int code = quorvaMain(1, argv);
        script.stop();
        giveUp.stop();
        qunsetenv("QUORVA_EXTRA_PORTS");

        QVERIFY2(closed, "the watch was not found with its port held");
        QCOMPARE(code, 0);
        QVERIFY2(!QFile::exists(lock), qPrintable(lock));
    }
};

int main(int argc, char** argv)
{
    qputenv("LANG", "en_US.UTF-8");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestProgramEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program_end.moc"
