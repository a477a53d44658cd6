// The devices controller on its own: the request dispatch with no driver, the
// probe round of a port, filing, dropping, vanishing, the bootloader model
// choice and the replay drivers. The drivers here are stand-ins that answer
// their probe as each test says; the real drivers meet the controller in the
// end-to-end tests.
#include "DevicesController.h"

#include "ActionsEnum.h"
#include "DeviceRegistry.h"
#include "DevicesTestSupport.h"
#include "SysModsController.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "TessorBrio2.h"
#include "TimingProfile.h"

#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

using A = ActionsEnum;

// What a stand-in driver does once it is attached to its port.
enum class Answer { Silent, Application, OtherModel, NoAnswer, Bootloader, BootloaderOnly, CannotOpen };

struct Script
{
    QMap<int, Answer> answers;
    QMap<int, QString> otherModel;
    QList<QPair<int, QString>> created; // device type, port of every driver attached
    int emptyDevices = 0;
    int alive = 0;
    // Who holds each port open: like a serial port, a held one does not open again.
    QMap<QString, const void*> holders;
};

Script& script()
{
    static Script s;
    return s;
}

class StandInDriver : public BaseDevice
{
public:
    explicit StandInDriver(int type, const QString& name)
    {
        deviceType = type;
        deviceName = name;
        modelCode = name;
        ++script().alive;
    }
    ~StandInDriver() override
    {
        --script().alive;
        if (script().holders.value(portName) == this)
            script().holders.remove(portName);
    }

    void createSysModController(const QSerialPortInfo& port, bool noProbe) override
    {
        portInfo = port;
        script().created.append({deviceType, portName});
        const Answer answer = script().answers.value(deviceType, Answer::Silent);
        if (answer == Answer::CannotOpen || script().holders.contains(portName)) {
            reportDeviceState(DeviceStateNoAnswer, QString());
            return;
        }
        script().holders.insert(portName, this);
        sysModsController = new SysModsController(this, nullptr);
        if (noProbe)
            return;
        // A real driver answers after its probe delay, from the event loop.
        QTimer::singleShot(0, this, [this, answer]() { answerProbe(answer); });
    }

    void createEmptyDevice() override { ++script().emptyDevices; }

private:
    void answerProbe(Answer answer)
    {
        switch (answer) {
        case Answer::Application:
            reportDeviceState(DeviceStateApplication, QString());
            break;
        case Answer::OtherModel:
            reportDeviceState(DeviceStateOtherModel, script().otherModel.value(deviceType));
            break;
        case Answer::NoAnswer:
            reportDeviceState(DeviceStateNoAnswer, QString());
            break;
        case Answer::Bootloader: {
            auto* record = new EventArgsDevice;
            record->portName = portName;
            record->device = this;
            record->systemLocation = systemLocation;
            record->bootloaderName = QStringLiteral("QBL-TEST");
            Q_EMIT controllersCommunication(2, A::ActionBootloaderDeviceFound, record);
            break;
        }
        case Answer::BootloaderOnly:
            // A watch model's own driver that heard only a bootloader: no report.
            Q_EMIT identificationAbandoned();
            break;
        default:
            break;
        }
    }
};

void registerStandIns()
{
    const QList<QPair<int, const char*>> models = {
        {BaseDevice::DeviceTessorArda, "TessorArda"}, {BaseDevice::DeviceVela, "Vela"},
        {BaseDevice::DeviceTessorBrio, "TessorBrio"}, {BaseDevice::DeviceVelaX, "VelaX"},
    };
    for (const auto& model : models) {
        const int type = model.first;
        const QString name = QLatin1String(model.second);
        DeviceRegistry::registerCreator(type, [type, name]() { return new StandInDriver(type, name); });
    }
}

// Everything the process writes to its standard output and error while it lives,
// whichever way it goes (Qt's message output, printf, the test log).
class TerminalCapture
{
public:
    TerminalCapture()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        file = std::tmpfile();
        savedOut = dup(STDOUT_FILENO);
        savedErr = dup(STDERR_FILENO);
        dup2(fileno(file), STDOUT_FILENO);
        dup2(fileno(file), STDERR_FILENO);
    }
    ~TerminalCapture() { text(); }
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

    // Ends the capture and returns what was written.
    QByteArray text()
    {
        if (!file)
            return captured;
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        close(savedOut);
        close(savedErr);
        std::rewind(file);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            captured.append(buffer, static_cast<int>(n));
        std::fclose(file);
        file = nullptr;
        return captured;
    }

private:
    std::FILE* file = nullptr;
    int savedOut = -1;
    int savedErr = -1;
    QByteArray captured;
};

Platform::SerialPortEntry port(const QString& name, const QString& description = QStringLiteral("USB to UART"))
{
    return {name, name, description, QSerialPortInfo()};
}

} // namespace

class TestDevicesController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DevicesController> controller;
    ControllerRecorder bus;
    LogSince log;
    QList<Platform::SerialPortEntry> ports;

    int created(int type) const
    {
        int n = 0;
        for (const auto& entry : script().created)
            n += entry.first == type ? 1 : 0;
        return n;
    }

    void send(int action, QObject* args = nullptr) { controller->handleControllersCommunication(2, action, args); }

private Q_SLOTS:
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        // The search timer takes its interval when it is made.
        TimingProfile::current().deviceSearchInterval = 10;
        Globals::instance();
        registerStandIns();
        TimingProfile::current().otherDeviceDelay = 10;
    }

    void init()
    {
        script() = Script();
        ports.clear();
        bus.clear();
        Globals* globals = Globals::instance();
        globals->loggedIn = false;
        globals->deviceCheckDone = false;
        globals->enableTransferDataFromFile = false;
        globals->currentDeviceType = 1;
        globals->deviceSearchTimer->stop();
        controller.reset(new DevicesController);
        controller->setPortLister([this]() { return ports; });
        // As the hub does: devices messages come back to the controller, the rest is recorded.
        QObject::connect(controller.get(), &DevicesController::controllersCommunication,
                         [this](int c, int action, QObject* args) {
                             bus.record(c, action, args);
                             if (c == 2)
                                 controller->handleControllersCommunication(c, action, args);
                         });
        log.mark();
    }

    void cleanup()
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(script().alive, 0);
        Globals::instance()->deviceSearchTimer->stop();
    }

    void requestWithoutDriver_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<int>>("views");
        const QList<int> syncFailed{A::ActionSyncDataFailed};
        const QList<int> updateFailed{A::ActionUpgradeFailed, A::ActionEnableAllComponents};
        const QList<int> downloadFailed{A::ActionDownloadFailed, A::ActionEnableAllComponents};
        QTest::newRow("9") << 9 << "There's no connected device in validate success." << syncFailed;
        QTest::newRow("10") << 10 << "There's no connected device in validating failed." << syncFailed;
        QTest::newRow("12") << 12 << "There's no connected device in social validating success." << syncFailed;
        QTest::newRow("13") << 13 << "There's no connected device in social validating failed." << syncFailed;
        QTest::newRow("15") << 15 << "There's no connected device in automatically validating success." << syncFailed;
        QTest::newRow("16") << 16 << "There's no connected device in automatically validating failed." << syncFailed;
        QTest::newRow("18") << 18 << "There's no connected device in automatically validating success."
                            << QList<int>{A::ActionNewFirmwareAvailable};
        QTest::newRow("19") << 19 << "" << QList<int>{A::ActionFirmwareAlreadyLatest};
        QTest::newRow("20") << 20 << "" << QList<int>{A::ActionFirmwareVersionCheckFailed};
        QTest::newRow("30") << 30 << "There's no connected device in downloading files successfully." << updateFailed;
        QTest::newRow("31") << 31 << "" << downloadFailed;
        QTest::newRow("36") << 36 << "There's no connected device in downloading Vela file successfully."
                            << QList<int>{};
        QTest::newRow("37") << 37 << "" << downloadFailed;
        QTest::newRow("39") << 39 << "There's no connected device in downloading VelaX file successfully."
                            << QList<int>{};
        QTest::newRow("40") << 40 << "" << downloadFailed;
        QTest::newRow("42") << 42 << "There's no connected device in downloading Brio2 file successfully."
                            << QList<int>{A::ActionEnableAllComponents};
        QTest::newRow("43") << 43 << "" << downloadFailed;
        QTest::newRow("49 no port") << 49 << "" << QList<int>{A::ActionFirmwareAlreadyLatest};
        QTest::newRow("51") << 51 << "There's no connected device in automatically validating failed." << updateFailed;
        QTest::newRow("52") << 52 << "There's no connected device in sync data." << syncFailed;
        QTest::newRow("56") << 56 << "There's no connected device in checking environment before upgrading."
                            << updateFailed;
        QTest::newRow("62") << 62 << "There's no connected device in upload activity success." << syncFailed;
        QTest::newRow("63") << 63 << "There's no connected device in upload activity duplicated." << syncFailed;
        QTest::newRow("64") << 64 << "There's no connected device in sync data failed." << syncFailed;
        QTest::newRow("67") << 67 << "There's no connected device in broadcasting activities successfully."
                            << syncFailed;
        QTest::newRow("68") << 68 << "There's no connected device in broadcasting activities failed." << syncFailed;
        QTest::newRow("70") << 70 << "There's no connected device in uploading fitness data." << syncFailed;
        QTest::newRow("71") << 71 << "There's no connected device in uploading fitness data failed." << syncFailed;
        QTest::newRow("73") << 73 << "There's no connected device in uploading fitness sleep data success."
                            << syncFailed;
        QTest::newRow("74") << 74 << "There's no connected device in uploading fitness sleep data failed ."
                            << syncFailed;
        QTest::newRow("85") << 85 << "There's no connected device in upgrading retry." << updateFailed;
        QTest::newRow("119") << 119 << "There's no connected device in upgrading with unsynchronized activities."
                             << updateFailed;
        QTest::newRow("86") << 86 << "" << updateFailed;
        QTest::newRow("60") << 60 << "" << QList<int>{};
        QTest::newRow("115") << 115 << "There's no connected device in downloading EPO file successfully."
                             << QList<int>{};
        QTest::newRow("116") << 116 << "Downloading the EPO file failed." << QList<int>{};
    }

    void requestWithoutDriver()
    {
        QFETCH(int, action);
        QFETCH(QString, error);
        QFETCH(QList<int>, views);
        std::unique_ptr<QObject> args;
        if (action == 62)
            args.reset(new EventArgsNewActivity);
        else if (action == 18 || action == 19 || action == 20)
            args.reset(new EventArgsCheckUpgradeResponse);
        send(action, args.get());
        QCOMPARE(log.messages("Error"), error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(bus.actionsTo(1), views);
        // The window shows a failed sync with nothing added of nothing.
        for (const BusCopy& m : bus.to(1, A::ActionSyncDataFailed)) {
            QCOMPARE(m.added, 0);
            QCOMPARE(m.total, 0);
        }
        QCOMPARE(bus.to(3).size(), 0);
    }

    void epoDownloadGoesToServers()
    {
        send(A::ActionUpdateEpo);
        QCOMPARE(bus.actionsTo(3), QList<int>{A::ActionDownloadEpo});
    }

    void updateRequestForAPortLeftAfterReset()
    {
        script().answers[1] = Answer::Application;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        send(A::ActionResetDevices);
        QCOMPARE(controller->connectedDeviceCount(), 0);
        QVERIFY(!Globals::instance()->deviceCheckDone);
        bus.clear();
        log.mark();
        // The current port still names the watch that was there.
        send(A::ActionUpgradeFirmware);
        QCOMPARE(log.messages("Error"), QStringList{"There's no connected device in upgrading firmware."});
        QCOMPARE(bus.actionsTo(1), (QList<int>{A::ActionUpgradeFailed, A::ActionEnableAllComponents}));
    }

    void anotherModelIsProbedAgainByItsDriver()
    {
        script().answers[1] = Answer::OtherModel;
        script().otherModel[1] = QStringLiteral("brio");
        script().answers[3] = Answer::Application;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(!Globals::instance()->deviceCheckDone);
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        QCOMPARE(script().created, (QList<QPair<int, QString>>{{1, "A"}, {3, "A"}}));
        QCOMPARE(log.messages("Info").filter("Get one "), QStringList{"Get one TessorBrio in A."});
        QCOMPARE(Globals::instance()->currentDeviceType, 3);
        QVERIFY(Globals::instance()->deviceCheckDone);
        // Filed ports are not probed again.
        controller->searchDevice();
        QCOMPARE(script().created.size(), 2);
    }

    void silentPortGetsOneRound()
    {
        script().answers[1] = Answer::NoAnswer;
        script().answers[5] = Answer::NoAnswer;
        script().answers[2] = Answer::NoAnswer;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([]() { return Globals::instance()->deviceCheckDone; }));
        QCOMPARE(script().created, (QList<QPair<int, QString>>{{1, "A"}, {5, "A"}, {2, "A"}}));
        QCOMPARE(controller->connectedDeviceCount(), 0);
        QCOMPARE(log.messages("Info").filter("No known device answers"), QStringList{"No known device answers on A."});
        // Parked while listed; probed afresh once it went and came back.
        controller->searchDevice();
        QTest::qWait(50);
        QCOMPARE(script().created.size(), 3);
        ports.clear();
        controller->searchDevice();
        ports = {port("A")};
        controller->searchDevice();
        QCOMPARE(script().created.size(), 4);
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("A")));
        QVERIFY(waitUntil([]() { return script().created.size() == 6 && Globals::instance()->deviceCheckDone; }));
    }

    void reportFromWithinAReprobeWaitsForTheNextTurn()
    {
        script().answers[1] = Answer::NoAnswer;
        script().answers[5] = Answer::CannotOpen;
        script().answers[2] = Answer::Application;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        QCOMPARE(script().created, (QList<QPair<int, QString>>{{1, "A"}, {5, "A"}, {2, "A"}}));
        QCOMPARE(Globals::instance()->currentDeviceType, 2);
    }

    // The watch named its model, then only its bootloader answered that model's
    // driver (it was restarting): the port's round ends, so the search goes on
    // with other ports, and the port is probed again once it went and came back.
    void reprobeHearingOnlyABootloaderEndsItsRound()
    {
        script().answers[1] = Answer::OtherModel;
        script().otherModel[1] = QStringLiteral("brio");
        script().answers[3] = Answer::BootloaderOnly;
        Globals::instance()->loggedIn = true;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([]() { return Globals::instance()->deviceCheckDone; }));
        QCOMPARE(script().created, (QList<QPair<int, QString>>{{1, "A"}, {3, "A"}}));
        QCOMPARE(log.messages("Info").filter(" answers on "), QStringList{"Only a bootloader answers on A."});
        QCOMPARE(controller->bootloaderDeviceCount(), 0);
        QCOMPARE(controller->connectedDeviceCount(), 0);
        // Its driver goes once it has left its own signal, and lets the port go.
        QVERIFY(waitUntil([]() { return script().alive == 0; }));
        QVERIFY(bus.actionsTo(1).isEmpty());

        script().answers[1] = Answer::Application;
        ports = {port("A"), port("B")};
        controller->searchDevice();
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("B")));
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        QCOMPARE(bus.actionsTo(1), QList<int>{A::ActionDeviceConnected});
        QCOMPARE(created(1), 2);

        // A's unplug is noticed while B is filed; plugged in again (B gone), it is probed.
        ports = {port("B")};
        controller->searchDevice();
        ports.clear();
        controller->searchDevice();
        QCOMPARE(bus.actionsTo(1), (QList<int>{A::ActionDeviceConnected, A::ActionNoDeviceConnected}));
        ports = {port("A")};
        controller->searchDevice();
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("A")));
    }

    // The model a watch names picks the next driver on its port; a code other
    // than the seven the search knows (the model variants' among them) gets the
    // Vela probe.
    void namedModelPicksTheReprobe_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("reprobe");
        QTest::newRow("brio") << "brio" << int(BaseDevice::DeviceTessorBrio);
        QTest::newRow("VelaX") << "VelaX" << int(BaseDevice::DeviceVelaX);
        QTest::newRow("Vela") << "Vela" << int(BaseDevice::DeviceVela);
        for (const char* code : {"kav1", "TS01", "TS02", "TS03", "TS04", "TS05", "TessorBrio2", "", "BRIO"})
            QTest::addRow("%s", *code ? code : "empty") << code << int(BaseDevice::DeviceVela);
    }

    void namedModelPicksTheReprobe()
    {
        QFETCH(QString, code);
        QFETCH(int, reprobe);
        script().answers[1] = Answer::OtherModel;
        script().otherModel[1] = code;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([]() { return script().created.size() == 2; }));
        QCOMPARE(script().created.last(), qMakePair(reprobe, QStringLiteral("A")));
    }

    // However often the search is started, each tick of its timer runs one search.
    void searchTimerRunsOneSearchPerTick()
    {
        QTimer* timer = Globals::instance()->deviceSearchTimer;
        const int before = controller->searchCount();
        for (int i = 0; i < 3; ++i)
            controller->startSearching();
        QCOMPARE(controller->searchCount(), before + 3);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QVERIFY(waitUntil([&]() { return ticks.count() >= 3; }));
        timer->stop();
        QCOMPARE(controller->searchCount(), before + 3 + ticks.count());
    }

    // A probe still at work when a login attempt resets the search holds its
    // port: the search that follows still finds the watch there, and is not
    // done before it has.
    void probeAtWorkWhenTheSearchIsReset()
    {
        ports = {port("A")};
        controller->searchDevice();
        QCOMPARE(created(1), 1);
        script().answers[1] = Answer::Application;
        send(A::ActionResetDevices);
        controller->searchDevice();
        QVERIFY(waitUntil([]() { return Globals::instance()->deviceCheckDone; }));
        QCOMPARE(controller->connectedDeviceCount(), 1);
        QCOMPARE(script().alive, 1);
    }

    void portDescribedOtherwiseIsNeverProbed()
    {
        script().answers[1] = Answer::Application;
        ports = {port("A", "USB to uart"), port("B", "Some USB Serial")};
        controller->searchDevice();
        controller->searchDevice();
        QCOMPARE(script().created.size(), 0);
        QVERIFY(Globals::instance()->deviceCheckDone);
    }

    // Listing the ports walks every terminal of the system and is the largest
    // part of a search: each search lists them once and acts on that one list.
    void oneListingPerSearch()
    {
        int listings = 0;
        controller->setPortLister([this, &listings]() {
            ++listings;
            return ports;
        });
        script().answers[1] = Answer::Application;
        controller->searchDevice();
        QCOMPARE(listings, 1);
        ports = {port("A")};
        controller->searchDevice();
        QCOMPARE(listings, 2);
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        controller->searchDevice();
        QCOMPARE(listings, 3);
        ports.clear();
        controller->searchDevice();
        QCOMPARE(listings, 4);
        QCOMPARE(controller->connectedDeviceCount(), 0);
    }

    void secondWatchWhileLoggedInIsDropped()
    {
        script().answers[1] = Answer::Application;
        ports = {port("A"), port("B")};
        controller->searchDevice();
        Globals::instance()->loggedIn = true;
        QVERIFY(waitUntil([]() { return Globals::instance()->deviceCheckDone; }));
        QCOMPARE(controller->connectedDeviceCount(), 1);
        QCOMPARE(bus.actionsTo(1), QList<int>{A::ActionDeviceConnected});
        // The dropped driver goes once it has left its own report.
        QVERIFY(waitUntil([]() { return script().alive == 1; }));
    }

    void vanishedWatchWhileLoggedIn()
    {
        script().answers[1] = Answer::Application;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        Globals::instance()->loggedIn = true;
        bus.clear();
        ports.clear();
        controller->searchDevice();
        QCOMPARE(controller->connectedDeviceCount(), 0);
        QCOMPARE(script().alive, 0);
        QCOMPARE(bus.actionsTo(2), QList<int>{A::ActionRefreshDevices});
        QCOMPARE(bus.actionsTo(1), QList<int>{A::ActionNoDeviceConnected});
        QCOMPARE(Globals::instance()->currentDeviceType, 0);
        QVERIFY(Globals::instance()->deviceSearchTimer->isActive());
        // A watch plugged in again is probed at the next tick.
        ports = {port("A")};
        controller->searchDevice();
        QCOMPARE(created(1), 2);
    }

    void watchInBootloaderWaitsForTheModelChoice()
    {
        script().answers[1] = Answer::Bootloader;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->bootloaderDeviceCount() == 1; }));
        QVERIFY(Globals::instance()->deviceCheckDone);
        QCOMPARE(controller->firstBootloaderDevice()->portName, QStringLiteral("A"));
        // The port stays under identification: no scan until the choice.
        controller->searchDevice();
        QCOMPARE(script().created.size(), 1);

        QCOMPARE(controller->chooseBootloaderDeviceModel(QStringLiteral("A"), 9), nullptr);
        QCOMPARE(controller->chooseBootloaderDeviceModel(QStringLiteral("B"), BaseDevice::DeviceTessorBrio), nullptr);
        BaseDevice* chosen = controller->chooseBootloaderDeviceModel(QStringLiteral("A"), BaseDevice::DeviceTessorBrio);
        QVERIFY(chosen);
        QCOMPARE(script().alive, 1);
        QCOMPARE(controller->connectedDeviceCount(), 1);
        QCOMPARE(controller->firstBootloaderDevice()->device, chosen);
        QVERIFY(controller->currentIsBootloaderDevice());
        QCOMPARE(log.messages("Info").filter("Get one "), QStringList{"Get one TessorBrio in boorloader"});
        send(A::ActionClearBootloaderDevices);
        QCOMPARE(controller->bootloaderDeviceCount(), 0);
        QCOMPARE(script().alive, 1);
        ports = {port("A"), port("B")};
        controller->searchDevice();
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("B")));
    }

    // Signed in, a watch met in its bootloader keeps its record (the next
    // login's model choice offers it) but its port ends its round: a watch on
    // another port is found, and both unplugs are noticed.
    void bootloaderWatchWhileSignedInLetsTheSearchGoOn()
    {
        script().answers[1] = Answer::Bootloader;
        Globals::instance()->loggedIn = true;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->bootloaderDeviceCount() == 1; }));
        QVERIFY(Globals::instance()->deviceCheckDone);
        QCOMPARE(log.messages("Info").filter(" answers on "), QStringList{"Only a bootloader answers on A."});
        controller->searchDevice();
        QCOMPARE(script().created.size(), 1);

        script().answers[1] = Answer::Application;
        ports = {port("A"), port("B")};
        controller->searchDevice();
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("B")));
        QVERIFY(waitUntil([this]() { return controller->connectedDeviceCount() == 1; }));
        QCOMPARE(bus.actionsTo(1), QList<int>{A::ActionDeviceConnected});
        QCOMPARE(controller->bootloaderDeviceCount(), 1);
        // B's update is an ordinary one, not the forced one of a watch in its bootloader.
        QVERIFY(!controller->currentIsBootloaderDevice());

        // A goes while B is filed: its record and probe driver go with it.
        ports = {port("B")};
        controller->searchDevice();
        QCOMPARE(controller->bootloaderDeviceCount(), 0);
        QCOMPARE(script().alive, 1);
        QCOMPARE(created(1), 2);
        ports.clear();
        controller->searchDevice();
        QCOMPARE(bus.actionsTo(1), (QList<int>{A::ActionDeviceConnected, A::ActionNoDeviceConnected}));
        QCOMPARE(script().alive, 0);
    }

    // The watch on A waits for its model choice (the window is shown once
    // signed in) and moves to B: A's record and probe driver go, B is probed,
    // and the choice made for A goes to the watch on B.
    void bootloaderWatchMovesWhileItsModelChoiceWaits_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("before sign-in") << false;
        QTest::newRow("signed in") << true;
    }

    void bootloaderWatchMovesWhileItsModelChoiceWaits()
    {
        QFETCH(bool, signedIn);
        script().answers[1] = Answer::Bootloader;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->bootloaderDeviceCount() == 1; }));
        // The window's own copy of the record it is shown for.
        EventArgsDevice shownFor;
        shownFor.portName = controller->firstBootloaderDevice()->portName;
        shownFor.bootloaderName = controller->firstBootloaderDevice()->bootloaderName;
        shownFor.bootloaderMeeting = controller->firstBootloaderDevice()->bootloaderMeeting;
        QCOMPARE(controller->bootloaderDeviceOn(shownFor), controller->firstBootloaderDevice());
        Globals::instance()->loggedIn = signedIn;
        controller->searchDevice();
        QCOMPARE(script().created.size(), 1);

        ports = {port("B")};
        controller->searchDevice();
        QCOMPARE(controller->bootloaderDeviceCount(), 0);
        QCOMPARE(script().created.last(), qMakePair(1, QStringLiteral("B")));
        QCOMPARE(script().alive, 1);
        QVERIFY(waitUntil([this]() { return controller->bootloaderDeviceCount() == 1; }));
        EventArgsDevice* onB = controller->firstBootloaderDevice();
        QCOMPARE(onB->portName, QStringLiteral("B"));
        QCOMPARE(controller->bootloaderDeviceOn(shownFor), onB);

        // Before sign-in B waits for its model choice as A did; signed in, its round is over.
        script().answers[1] = Answer::Silent;
        ports = {port("B"), port("C")};
        controller->searchDevice();
        QCOMPARE(created(1), signedIn ? 3 : 2);

        BaseDevice* chosen = controller->chooseBootloaderDeviceModel(QStringLiteral("B"), BaseDevice::DeviceTessorBrio);
        QVERIFY(chosen);
        QCOMPARE(chosen->portName, QStringLiteral("B"));
        QCOMPARE(controller->connectedDeviceCount(), 1);
    }

    // At logout the list of watches met in their bootloaders is emptied; a
    // probe driver no model was chosen for goes too, and lets its port go.
    void clearedBootloaderListTakesItsProbes()
    {
        script().answers[1] = Answer::Bootloader;
        Globals::instance()->loggedIn = true;
        ports = {port("A")};
        controller->searchDevice();
        QVERIFY(waitUntil([this]() { return controller->bootloaderDeviceCount() == 1; }));
        QCOMPARE(script().alive, 1);
        send(A::ActionClearBootloaderDevices);
        QCOMPARE(controller->bootloaderDeviceCount(), 0);
        QVERIFY(waitUntil([]() { return script().alive == 0; }));
        QVERIFY(!script().holders.contains(QStringLiteral("A")));
    }

    // A mounted volume is the disk-mode watch when the registered test says so;
    // then no serial port is probed.
    void diskModeVolume_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void diskModeVolume()
    {
        QFETCH(bool, accept);
        TestTempDir volume;
        qputenv("QUORVA_EXTRA_VOLUMES", volume.path().toLocal8Bit());
        DeviceRegistry::registerCreator(BaseDevice::DeviceTessorBrio2, []() {
            return new StandInDriver(BaseDevice::DeviceTessorBrio2, QStringLiteral("TessorBrio2"));
        });
        QList<QPair<quint32, QByteArray>> asked;
        DeviceRegistry::registerDiskModeTest([&asked, accept](quint32 capacity, const QByteArray& type) {
            asked.append({capacity, type});
            return accept && type == "FAT";
        });
        ports = {port("A")};
        controller->searchDevice();
        qunsetenv("QUORVA_EXTRA_VOLUMES");
        DeviceRegistry::registerDiskModeTest(nullptr);
        QVERIFY(asked.contains(qMakePair(quint32(16646144), QByteArray("FAT"))));
        QCOMPARE(created(BaseDevice::DeviceTessorBrio2), accept ? 1 : 0);
        QCOMPARE(created(BaseDevice::DeviceTessorArda), accept ? 0 : 1);
    }

    // Each search tick asks the disk-mode test about every mounted volume; with a
    // watch's volume present that must stay off the terminal, tick after tick.
    void diskModeSearchIsQuiet()
    {
        TestTempDir volume;
        qputenv("QUORVA_EXTRA_VOLUMES", volume.path().toLocal8Bit());
        DeviceRegistry::registerCreator(BaseDevice::DeviceTessorBrio2, []() {
            return new StandInDriver(BaseDevice::DeviceTessorBrio2, QStringLiteral("TessorBrio2"));
        });
        DeviceRegistry::registerDiskModeTest(&TessorBrio2::isBrio2);
        ports = {port("A")};
        TerminalCapture terminal;
        for (int tick = 0; tick < 3; ++tick)
            controller->searchDevice();
        const QByteArray printed = terminal.text();
        qunsetenv("QUORVA_EXTRA_VOLUMES");
        DeviceRegistry::registerDiskModeTest(nullptr);
        QCOMPARE(created(BaseDevice::DeviceTessorBrio2), 1);
        QVERIFY2(printed.isEmpty(), printed.left(400).constData());
    }

    void replayDriverIsMadeOnce_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("driver");
        QTest::addColumn<int>("infoLines");
        QTest::newRow("TessorBrio") << "TessorBrio" << true << 0;
        QTest::newRow("TessorArda") << "TessorArda" << true << 0;
        QTest::newRow("Vela") << "Vela" << false << 2;
    }

    void replayDriverIsMadeOnce()
    {
        QFETCH(QString, model);
        QFETCH(bool, driver);
        QFETCH(int, infoLines);
        Globals* globals = Globals::instance();
        globals->enableTransferDataFromFile = true;
        globals->localFileDeviceType = model;
        BaseDevice* first = controller->currentDevice(true);
        QCOMPARE(first != nullptr, driver);
        QCOMPARE(controller->currentDevice(true), first);
        QCOMPARE(script().emptyDevices, driver ? 1 : 0);
        QCOMPARE(log.messages("Info").filter("Do not support Quorva Vela features about local files").size(),
                 infoLines * 2);
        // Update requests never go to a replay driver.
        QCOMPARE(controller->currentDevice(false), nullptr);
        globals->enableTransferDataFromFile = false;
    }
};

QTEST_MAIN(TestDevicesController)
#include "tst_devicescontroller.moc"
