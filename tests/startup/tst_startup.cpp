/*
 * Runs the program's whole start-up in-process while no other copy holds the instance lock. The
 * program is checked from inside its own event loop: a 20 ms probe waits until the login window is
 * visible, records the device search state and whether the lock is taken, then quits so that
 * quorvaMain returns. After that the hub must exist and the log must hold exactly one start
 * banner.
 */
#include "CentralController.h"
#include "DevicesController.h"
#include "Globals.h"
#include "InstanceLock.h"
#include "LoginWindow.h"
#include "SingleObject.h"
#include "Startup.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLockFile>
#include <QTimer>
#include <QtTest>

// A normal start: nobody else holds the lock.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndShowsLoginWindow()
    {
        bool loginShown = false;
        bool lockHeld = false;
        int searches = 0;
        bool searching = false;
        QTimer probe;
        probe.setInterval(20);
        connect(&probe, &QTimer::timeout, this, [&]() {
            if (!SingleObject<LoginWindow>::exists() || !LoginWindow::instance()->isVisible())
                return;
            loginShown = true;
            searches = DevicesController::instance()->searchCount();
            searching = Globals::instance()->deviceSearchTimer->isActive();
            QLockFile other(Platform::InstanceLock::lockFilePath());
            // A second QLockFile cannot take the lock while the program holds it, so a failed
            // tryLock means the lock is held.
            lockHeld = !other.tryLock(0);
            QApplication::quit();
        });
        probe.start();

        char arg0[] = "QuorvaCONNECT";
        char arg1[] = "--ignored-argument";
        char* argv[] = {arg0, arg1, nullptr};
        const int code = quorvaMain(2, argv);
        probe.stop();

        QCOMPARE(code, 0);
        QVERIFY(loginShown);
        QVERIFY(SingleObject<CentralController>::exists());
        QVERIFY(searches >= 1);
        QVERIFY(searching);
        QVERIFY(lockHeld);
        const QStringList lines = TestSupport::logLines(Globals::instance()->logFilePath);
        const QRegularExpression banner(QStringLiteral(
            "^\\[Info\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:----------Start Quorva CONNECT 2\\.0\\(Ver\\. 18\\.05\\.002\\)----------$"));
        QCOMPARE(lines.filter(banner).size(), 1);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
