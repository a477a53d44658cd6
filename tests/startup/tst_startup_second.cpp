/*
 * Starts the program while another process holds the instance lock, and checks that it only shows
 * an error box and returns 0. The holder is this test binary relaunched with
 * QUORVA_HOLD_INSTANCE_LOCK set, which main diverts into a loop that holds the lock. A
 * pseudo-terminal offered as an extra port, and a later scan of this process's open descriptors,
 * prove that the device search never ran. A timer answers the box.
 */
#include "CentralController.h"
#include "DevicesController.h"
#include "Globals.h"
#include "InstanceLock.h"
#include "LoginWindow.h"
#include "SingleObject.h"
#include "Startup.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// A second copy of the program: another process holds the lock.
class TestStartupSecond : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondCopyShowsBoxAndExits()
    {
        // Another instance: this test program re-run as a child that takes the lock and stays alive.
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVA_HOLD_INSTANCE_LOCK"), QStringLiteral("1"));
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), QStringList());
        // Waiting for the child's line ensures the lock is held before quorvaMain checks it.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("LOCKED"));

        // A watch port the program would open if it searched.
        int master = -1, slave = -1;
        char name[256] = {};
        QCOMPARE(openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        const QString slavePath = QString::fromLocal8Bit(name);
        qputenv("QUORVA_EXTRA_PORTS", name);

        QString boxText;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            boxText = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("Quorva CONNECT"));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            // Clicking OK closes the modal box so that quorvaMain can return.
            box->button(QMessageBox::Ok)->click();
        });
        answer.start();

        char arg0[] = "QuorvaCONNECT";
        char* argv[] = {arg0, nullptr};
        const int code = quorvaMain(1, argv);
        answer.stop();
        // The holder is killed only after quorvaMain returns, so the lock stays taken throughout.
        holder.kill();
        holder.waitForFinished();

        QCOMPARE(code, 0);
        QCOMPARE(boxText, QStringLiteral("The program has executed "));
        // Nothing past the check was started: no hub, no search, no login window, no port.
        QVERIFY(!SingleObject<CentralController>::exists());
        QVERIFY(!SingleObject<DevicesController>::exists());
        QVERIFY(!SingleObject<LoginWindow>::exists());
        for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
            QVERIFY2(fd.symLinkTarget() != slavePath, "the watch port was opened");
        ::close(master);

        const QStringList lines = TestSupport::logLines(Globals::instance()->logFilePath);
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().startsWith(QStringLiteral("[Info] ")));
        QVERIFY(lines.first().endsWith(QStringLiteral(":----------Start Quorva CONNECT 2.0(Ver. 18.05.002)----------")));
    }
};

int main(int argc, char** argv)
{
    // Child branch: it returns 1 if another process already holds the lock. Otherwise it prints
    // LOCKED and keeps the lock through an event loop that quits by itself after 60 seconds if
    // nobody kills it.
    if (qEnvironmentVariableIsSet("QUORVA_HOLD_INSTANCE_LOCK")) {
        QCoreApplication app(argc, argv);
        if (Platform::InstanceLock::anotherInstanceHoldsLock())
            return 1;
        QTextStream(stdout) << "LOCKED" << Qt::endl;
        QTimer::singleShot(60000, &app, &QCoreApplication::quit);
        return app.exec();
    }
    QApplication app(argc, argv);
    TestStartupSecond test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup_second.moc"
