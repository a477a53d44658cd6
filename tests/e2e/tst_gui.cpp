#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BusTrace.h"
#include "Composition.h"
#include "DemoPackage.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "FakeService.h"
#include "FirmwareSession.h"
#include "GuiRun.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "QuorvaLineEdit.h"
#include "SecretStore.h"
#include "SingleObject.h"
#include "Startup.h"
#include "TimingProfile.h"
#include "UiDriver.h"
#include "WatchEmulator.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using A = ActionsEnum;

const char* const kChildMode = "QUORVA_GUI_TEST_CHILD";

QString dataSet()
{
    return QStringLiteral(QUORVA_SOURCE_DIR "/tools/watch-emulator/datasets/example.json");
}

int activitiesInDataSet()
{
    QFile file(dataSet());
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("activities")).toArray().size();
}

bool secretStored(const QString& key, QString* value)
{
    std::unique_ptr<Platform::SecretStore> store(Platform::SecretStore::createSystemStore(TimingProfile::current().credentialStoreAnswer));
    return store->read(key, value) == Platform::SecretStore::Result::Ok;
}

} // namespace

// The program as a user meets it, on a real display, clicking real widgets:
// start, sign in to the stand-in service, import the emulator's activities,
// see the result, log out, start again.
class TestGui : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInImportUpdateLogOutRestart()
    {
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        QVERIFY(GuiRun::forgetSavedSecrets());
        registerComponents();
        QVERIFY2(DeviceRegistry::has(BaseDevice::DeviceTessorArda), "the watch drivers are not registered");
        // Before the emulator starts: its chip erases as long as the program waits for it.
        FirmwareSession::shortenWaits();
        GuiRun::shortenWaits();
        // The watch and the firmware package of the demo: a watch older than the package.
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quorva-gui-XXXXXX"));
        const QString error = DemoPackage::generate(service.packagesDir(), scratch.filePath("emulator.args"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(emulator.start(DemoPackage::emulatorOptions(scratch.filePath("emulator.args"))
                               + QStringList{QStringLiteral("--dataset"), dataSet()}));
        qputenv("QUORVA_EXTRA_PORTS", emulator.portPath().toLocal8Bit());
        GuiRun::writeSettings(service.baseUrl(), false);

        // The script starts once the login window is up (earlier local event loops,
        // such as the credential store's, must not run it).
        QTimer start;
        connect(&start, &QTimer::timeout, this, [&] {
            if (!SingleObject<LoginWindow>::exists() || !LoginWindow::instance()->isVisible())
                return;
            start.stop();
            flow();
            QApplication::quit();
        });
        start.start(20);
        char program[] = "QuorvaCONNECT";
        char* argv[] = {program, nullptr};
        QCOMPARE(quorvaMain(1, argv), 0);
        if (QTest::currentTestFailed())
            return;

        // Started again: the saved account is there, but no secret, so nobody is signed in.
        const QString report = GuiRun::runChild(kChildMode);
        QCOMPARE(report, QStringLiteral("login window shown; account demo@quorva.test; password empty; no login sent"));
    }

private:
    void flow()
    {
        LoginWindow* login = LoginWindow::instance();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        QVERIFY(login->inputsEnabled);
        // The user types while the watch plugged in before the start is being identified.
        QVERIFY(UiDriver::waitFor([] { return DevicesController::instance()->connectedDeviceCount() == 1; }, 30000));
        login->accountEdit->clear(); // a saved account is filled in already
        QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
        QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
        QTest::mouseClick(login->loginButton, Qt::LeftButton);

        QVERIFY(UiDriver::waitFor([] { return SingleObject<MainWindow>::exists() && MainWindow::instance()->isVisible(); },
                                  60000));
        MainWindow* window = MainWindow::instance();
        QVERIFY(!login->isVisible());
        QVERIFY(Globals::instance()->loggedIn);
        QString saved;
        QVERIFY(secretStored(QStringLiteral("password"), &saved));
        QCOMPARE(saved, QStringLiteral("demo1234"));

        // The version checks after login end; the watch's controls are usable.
        QVERIFY(UiDriver::waitFor([&] { return window->importButton->isEnabled(); }, 60000));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        answerer.clear();
        QTest::mouseClick(window->importButton, Qt::LeftButton);
        QVERIFY(UiDriver::waitFor([&] { return !answerer.boxes.isEmpty(); }, 120000));
        const BoxAnswerer::Box result = answerer.boxes.first();
        int uploads = 0;
        for (const QJsonObject& request : service.requests()) {
            if (request.value("method").toString() == "POST"
                && request.value("path").toString() == "/v20161123/runApp/activity" && request.value("status").toInt() == 200)
                ++uploads;
        }
        // Every activity the emulator's watch holds reached the service.
        QCOMPARE(uploads, activitiesInDataSet());
        QCOMPARE(result.text, QStringLiteral("Upload finish, total %1 , add %2 records").arg(uploads).arg(uploads));
        QVERIFY(UiDriver::waitFor([&] { return window->upgradeButton->isEnabled(); }, 60000));

        // The demo's firmware update: the newer version is offered, accepted, installed.
        answerer.clear();
        answerer.plan(QMessageBox::Yes);
        QTest::mouseClick(window->upgradeButton, Qt::LeftButton);
        QVERIFY(UiDriver::waitFor([&] { return answerer.boxes.size() >= 2; }, 120000));
        QVERIFY2(answerer.boxes.at(0).text.contains(QStringLiteral("new firmware version 1.02.00")),
                 qPrintable(answerer.boxes.at(0).text));
        QCOMPARE(answerer.boxes.at(0).answered, int(QMessageBox::Yes));
        QCOMPARE(answerer.boxes.at(1).text, QStringLiteral("Done "));
        QCOMPARE(answerer.boxes.size(), 2);
        int packages = 0;
        for (const QJsonObject& request : service.requests())
            if (request.value("path").toString() == "/packages/arda/fw.zip" && request.value("status").toInt() == 200)
                ++packages;
        QCOMPARE(packages, 1);
        QVERIFY(UiDriver::waitFor([&] { return window->logoutButton->isEnabled(); }, 60000));

        // Logging out ends the services' session too, and the password leaves its field.
        bool serversLoggedOut = false;
        BusTrace::setSink([&](const char* receiver, int controller, int action, QObject*) {
            if (QByteArray(receiver) == "ServersController" && controller == 3 && action == A::ActionLogout)
                serversLoggedOut = true;
        });
        QTest::mouseClick(window->logoutButton, Qt::LeftButton);
        BusTrace::setSink(nullptr);
        QVERIFY(UiDriver::waitFor([&] { return login->isVisible() && !window->isVisible(); }));
        QVERIFY(serversLoggedOut);
        QVERIFY(login->passwordEdit->text().isEmpty());
        QVERIFY(!secretStored(QStringLiteral("password"), &saved));
        QVERIFY(!secretStored(QStringLiteral("accessToken"), &saved));
    }

    FakeService service;
    WatchEmulator emulator;
    BoxAnswerer answerer;
};

// The second start, in a child process: report what the login window does on its own.
static int childMain(int argc, char** argv)
{
    bool sent = false;
    BusTrace::setSink([&](const char*, int controller, int action, QObject*) {
        if (controller == 3 && (action == A::ActionLogin || action == A::ActionSocialLogin))
            sent = true;
    });
    GuiRun::shortenWaits();
    static QString report;
    static bool* loginSent = &sent;
    // The program builds its application object itself: the probe starts from its constructor.
    qAddPreRoutine([] {
        auto* probe = new QTimer(qApp);
        auto* ticks = new int(0);
        QObject::connect(probe, &QTimer::timeout, [probe, ticks] {
            if (!SingleObject<LoginWindow>::exists() || !LoginWindow::instance()->isVisible())
                return;
            // Long enough for an automatic login to have gone out.
            if (++*ticks < 40)
                return;
            probe->stop();
            delete ticks;
            const Globals* g = Globals::instance();
            report = QStringLiteral("login window shown; account %1; password %2; %3")
                         .arg(g->account, g->password.isEmpty() ? "empty" : "set",
                              *loginSent ? "login sent" : "no login sent");
            QApplication::quit();
        });
        probe->start(25);
    });
    const int code = quorvaMain(argc, argv);
    QTextStream(stdout) << report << "\n";
    return code;
}

int main(int argc, char** argv)
{
    qputenv("LANG", "en_US.UTF-8");
    if (qEnvironmentVariableIsSet(kChildMode))
        return childMain(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestGui test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui.moc"
