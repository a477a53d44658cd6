#include "BaseDevice.h"
#include "BootloaderDeviceWindow.h"
#include "Composition.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "FakeService.h"
#include "GuiRun.h"
#include "Globals.h"
#include "LoginWindow.h"
#include "MainWindow.h"
#include "MyCheckBtn.h"
#include "QuorvaLineEdit.h"
#include "SecretStore.h"
#include "SingleObject.h"
#include "Startup.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "UiDriver.h"
#include "WatchEmulator.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const char* const kChildMode = "QUORVA_MODELCHOICE_TEST_CHILD";

// How one run goes: sign in with a watch that answers only in its bootloader,
// meet the model choice, choose TessorBrio; "unplug" takes the watch away first.
// The program finds the watch under a name of this test's own (a link to the
// emulator's pseudo-terminal): unplugging removes the name, so no terminal
// number is freed for another test to take, and none of theirs is ever seen here.
struct Run
{
    bool unplugFirst = false;
    QString port;
    QString movedTo; // the watch's second port, where it goes while the model choice waits
    QString pty;     // the emulator's own terminal, which both names lead to
    QString report;
};

bool prepare(FakeService& service, WatchEmulator& emulator, const QString& port, QString* why)
{
    if (!service.start(why))
        return false;
    if (!emulator.start({QStringLiteral("--mode"), QStringLiteral("bootloader")})) {
        *why = QStringLiteral("the watch emulator did not start");
        return false;
    }
    if (!QFile::link(emulator.portPath(), port)) {
        *why = QStringLiteral("no link to the emulator's terminal");
        return false;
    }
    qputenv("QUORVA_EXTRA_PORTS", port.toLocal8Bit());
    GuiRun::forgetSavedSecrets();
    GuiRun::writeSettings(service.baseUrl(), false);
    GuiRun::shortenWaits();
    return true;
}

// Signs in while the watch plugged in before the start waits in its
// bootloader: the model choice once shown (its warning answered by the
// answerer), or null with the report set.
BootloaderDeviceWindow* signInToTheModelChoice(Run& run, BoxAnswerer& answerer)
{
    LoginWindow* login = LoginWindow::instance();
    if (!QTest::qWaitForWindowExposed(login)) {
        run.report = QStringLiteral("no login window");
        return nullptr;
    }
    // The user types while the watch is being identified.
    if (!UiDriver::waitFor([] { return DevicesController::instance()->bootloaderDeviceCount() == 1; }, 30000)) {
        run.report = QStringLiteral("no watch in bootloader mode found");
        return nullptr;
    }
    login->accountEdit->clear(); // a saved account is filled in already
    QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
    QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
    QTest::mouseClick(login->loginButton, Qt::LeftButton);
    if (!UiDriver::waitFor([] { return SingleObject<BootloaderDeviceWindow>::exists()
                                       && BootloaderDeviceWindow::instance()->isVisible(); },
                           60000)) {
        run.report = QStringLiteral("no model choice");
        return nullptr;
    }
    UiDriver::waitFor([&] { return !answerer.boxes.isEmpty(); }, 10000); // the warning
    return BootloaderDeviceWindow::instance();
}

// Picks TessorBrio and confirms: whether the main window came, and how many
// Error lines the choice wrote.
QPair<bool, int> chooseBrio(BootloaderDeviceWindow* window)
{
    const int linesBefore = TestSupport::logLines(Globals::instance()->logFilePath).size();
    QTest::mouseClick(window->checkButtons.at(1), Qt::LeftButton); // TessorBrio
    QTest::mouseClick(window->updateButton, Qt::LeftButton);
    const bool mainShown = UiDriver::waitFor(
        [] { return SingleObject<MainWindow>::exists() && MainWindow::instance()->isVisible(); }, 5000);
    const int errors =
        TestSupport::logLines(Globals::instance()->logFilePath).mid(linesBefore).filter(QStringLiteral("[Error]")).size();
    return {mainShown, errors};
}

// Runs inside the program's event loop; every step waits on what the user would see.
void choose(Run& run)
{
    BoxAnswerer answerer;
    BootloaderDeviceWindow* window = signInToTheModelChoice(run, answerer);
    if (!window)
        return;
    const bool warned = answerer.boxes.size() == 1 && answerer.boxes.first().icon == QMessageBox::Critical;
    if (run.unplugFirst)
        QFile::remove(run.port);
    const auto [mainShown, errors] = chooseBrio(window);
    run.report = QStringLiteral("warned %1; choice %2; main window %3; errors %4; type %5; filed %6")
                     .arg(warned ? "yes" : "no", window->isVisible() ? "shown" : "hidden", mainShown ? "shown" : "not shown")
                     .arg(errors > 0 ? "some" : "none")
                     .arg(Globals::instance()->currentDeviceType)
                     .arg(DevicesController::instance()->connectedDeviceCount());
}

// Signed in, the model choice waits for the watch while it moves to another
// port: the program notices it left the first one, meets it again on the
// second, and the choice goes there.
void chooseAfterTheWatchMoved(Run& run)
{
    BoxAnswerer answerer;
    DevicesController* devices = DevicesController::instance();
    BootloaderDeviceWindow* window = signInToTheModelChoice(run, answerer);
    if (!window)
        return;
    // The user looks at the window for a while: the search lists the ports
    // once more before the watch moves (a port first seen in the listing that
    // ends a hold of the search may have come before the watch left).
    const int searches = devices->searchCount();
    if (!UiDriver::waitFor([devices, searches] { return devices->searchCount() > searches; }, 10000)) {
        run.report = QStringLiteral("no search while the model choice waited");
        return;
    }
    if (!QFile::remove(run.port) || !QFile::link(run.pty, run.movedTo)) {
        run.report = QStringLiteral("the watch's port could not be moved");
        return;
    }
    const QString movedTo = run.movedTo;
    if (!UiDriver::waitFor([devices, movedTo] { return devices->bootloaderDeviceCount() == 1
                                                      && devices->firstBootloaderDevice()->portName == movedTo; },
                           30000)) {
        run.report = QStringLiteral("not met on its new port; watches in bootloader mode %1")
                         .arg(devices->bootloaderDeviceCount());
        return;
    }
    const auto [mainShown, errors] = chooseBrio(window);
    // The window's record names the chosen driver only once the choice succeeded.
    const BaseDevice* chosen = mainShown ? window->device->device : nullptr;
    run.report = QStringLiteral("choice %1; main window %2; errors %3; type %4; filed %5; port %6")
                     .arg(window->isVisible() ? "shown" : "hidden", mainShown ? "shown" : "not shown",
                          errors > 0 ? "some" : "none")
                     .arg(Globals::instance()->currentDeviceType)
                     .arg(devices->connectedDeviceCount())
                     .arg(!chosen ? "none" : chosen->portName == movedTo ? "new" : "old");
}

// Two watches plugged in: signing in is refused with the "MultipleDevices" box,
// the inputs come back and nothing reaches the service.
void signInWithTwoWatches(Run& run, const FakeService& service)
{
    BoxAnswerer answerer;
    LoginWindow* login = LoginWindow::instance();
    if (!UiDriver::waitFor([] { return DevicesController::instance()->connectedDeviceCount() == 2; }, 30000)) {
        run.report = QStringLiteral("the two watches were not found");
        return;
    }
    const int requestsBefore = service.requests().size();
    login->accountEdit->clear();
    QTest::keyClicks(login->accountEdit, QStringLiteral("demo@quorva.test"));
    QTest::keyClicks(login->passwordEdit, QStringLiteral("demo1234"));
    QTest::mouseClick(login->loginButton, Qt::LeftButton);
    UiDriver::waitFor([&] { return !answerer.boxes.isEmpty(); }, 10000);
    QTest::qWait(500); // room for a request that should not come
    const QString box = answerer.boxes.isEmpty() ? QStringLiteral("none") : answerer.boxes.first().text;
    run.report = QStringLiteral("boxes %1; box %2; inputs %3; requests %4; main window %5")
                     .arg(answerer.boxes.size())
                     .arg(box, login->inputsEnabled ? "enabled" : "disabled")
                     .arg(service.requests().size() - requestsBefore)
                     .arg(SingleObject<MainWindow>::exists() && MainWindow::instance()->isVisible() ? "shown"
                                                                                                    : "not shown");
}

int runProgram(Run& run, const std::function<void(Run&)>& step = choose)
{
    QTimer start;
    QObject::connect(&start, &QTimer::timeout, [&] {
        if (!SingleObject<LoginWindow>::exists() || !LoginWindow::instance()->isVisible())
            return;
        start.stop();
        step(run);
        QApplication::quit();
    });
    start.start(20);
    char program[] = "QuorvaCONNECT";
    char* argv[] = {program, nullptr};
    return quorvaMain(1, argv);
}

} // namespace

// A watch that answers only in its bootloader, met through the windows.
class TestGuiModelChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        registerComponents();
        // TessorArda probes the port, TessorBrio is the model chosen.
        QVERIFY2(DeviceRegistry::has(BaseDevice::DeviceTessorArda) && DeviceRegistry::has(BaseDevice::DeviceTessorBrio),
                 "the watch drivers are not registered");
    }

    // Choosing a model puts its driver on the port through the devices controller
    // and the main window takes over.
    void chooseAModel()
    {
        FakeService service;
        WatchEmulator emulator;
        QString why;
        TestTempDir links;
        Run run;
        run.port = links.filePath(QStringLiteral("watch"));
        QVERIFY2(prepare(service, emulator, run.port, &why), qPrintable(why));
        QCOMPARE(runProgram(run), 0);
        QCOMPARE(run.report, QStringLiteral("warned yes; choice hidden; main window shown; errors none; type %1; filed 1")
                                 .arg(int(BaseDevice::DeviceTessorBrio)));
    }

    void severalWatches()
    {
        QString errors;
        const QString report = GuiRun::runChild(kChildMode, &errors, QStringLiteral("two watches"));
        QVERIFY2(report == QStringLiteral("boxes 1; box System detected  more than 1 Quorva device. The system only "
                                          "allows 1 connection each time. Please confirm connection before signing "
                                          "in again.; inputs enabled; requests 0; main window not shown"),
                 qPrintable(report + " / " + errors));
    }

    void watchMovesWhileTheModelChoiceWaits()
    {
        QString errors;
        const QString report = GuiRun::runChild(kChildMode, &errors, QStringLiteral("moved"));
        QVERIFY2(report == QStringLiteral("choice hidden; main window shown; errors none; type %1; filed 1; port new")
                               .arg(int(BaseDevice::DeviceTessorBrio)),
                 qPrintable(report + " / " + errors));
    }

    // The port is gone when the model is chosen: the window stays, with an error.
    void portThatDoesNotOpen()
    {
        QString errors;
        const QString report = GuiRun::runChild(kChildMode, &errors);
        QVERIFY2(report.startsWith(QStringLiteral("warned yes; choice shown; main window not shown; errors some;")),
                 qPrintable(report + " / " + errors));
    }
};

int main(int argc, char** argv)
{
    qputenv("LANG", "en_US.UTF-8");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (qgetenv(kChildMode) == "two watches") {
        FakeService service;
        WatchEmulator first;
        WatchEmulator second;
        registerComponents();
        TestTempDir links;
        const QStringList ports{links.filePath(QStringLiteral("watch1")), links.filePath(QStringLiteral("watch2"))};
        QString why;
        if (!service.start(&why) || !first.start({}) || !second.start({})
            || !QFile::link(first.portPath(), ports.at(0)) || !QFile::link(second.portPath(), ports.at(1))) {
            QTextStream(stdout) << "not prepared: " << why << "\n";
            return 1;
        }
        qputenv("QUORVA_EXTRA_PORTS", ports.join(QLatin1Char(';')).toLocal8Bit());
        GuiRun::forgetSavedSecrets();
        GuiRun::writeSettings(service.baseUrl(), false);
        GuiRun::shortenWaits();
        Run run;
        runProgram(run, [&service](Run& r) { signInWithTwoWatches(r, service); });
        QTextStream(stdout) << run.report << "\n";
        return 0;
    }
    if (qgetenv(kChildMode) == "moved") {
        FakeService service;
        WatchEmulator emulator;
        QString why;
        registerComponents();
        TestTempDir links;
        Run run;
        run.port = links.filePath(QStringLiteral("watch"));
        run.movedTo = links.filePath(QStringLiteral("watch-moved"));
        if (!prepare(service, emulator, run.port, &why)) {
            QTextStream(stdout) << "not prepared: " << why << "\n";
            return 1;
        }
        run.pty = emulator.portPath();
        // Both names are looked for; each is listed while it exists.
        qputenv("QUORVA_EXTRA_PORTS", (run.port + QLatin1Char(';') + run.movedTo).toLocal8Bit());
        runProgram(run, chooseAfterTheWatchMoved);
        QTextStream(stdout) << run.report << "\n";
        return 0;
    }
    if (qEnvironmentVariableIsSet(kChildMode)) {
        FakeService service;
        WatchEmulator emulator;
        QString why;
        registerComponents();
        TestTempDir links;
        Run run;
        run.port = links.filePath(QStringLiteral("watch"));
        if (!prepare(service, emulator, run.port, &why)) {
            QTextStream(stdout) << "not prepared: " << why << "\n";
            return 1;
        }
        run.unplugFirst = true;
        runProgram(run);
        QTextStream(stdout) << run.report << "\n";
        return 0;
    }
    TestGuiModelChoice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gui_modelchoice.moc"
