#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BaseWindow.h"
#include "BusTrace.h"
#include "CentralController.h"
#include "Composition.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "ServersController.h"
#include "TestSupport.h"
#include "ViewsController.h"

#include <QtTest>

// Stands for a server client: anything with the bus signal, connected to ServersController.
class FakeClient : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    // Same parameters as the window's and the device's signal, so ServersController's handler
    // connects to it the same way.
    void controllersCommunication(int controller, int action, QObject* args);
};

class TestRouting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        registerComponents();
        // Fetching the hub twice must not connect anything twice.
        QCOMPARE(CentralController::instance(), CentralController::instance());
        QCOMPARE(ViewsController::instance(), ViewsController::instance());
        QCOMPARE(DevicesController::instance(), DevicesController::instance());
        QCOMPARE(ServersController::instance(), ServersController::instance());
        // Each sender is wired only to its own controller, so any further hop in the trace is the
        // controllers' own forwarding.
        connect(&window, &BaseWindow::controllersCommunication, ViewsController::instance(),
                &ViewsController::handleControllersCommunication);
        connect(&device, &BaseDevice::controllersCommunication, DevicesController::instance(),
                &DevicesController::handleControllersCommunication);
        connect(&client, &FakeClient::controllersCommunication, ServersController::instance(),
                &ServersController::handleControllersCommunication);
        // The trace text holds only the receiver's name and the two codes. That is why the pointer
        // each hop got is kept apart in argsSeen and compared in route().
        BusTrace::setSink([this](const char* receiver, int controller, int action, QObject* args) {
            trace.append(QStringLiteral("%1(%2,%3)").arg(QLatin1String(receiver)).arg(controller).arg(action));
            argsSeen.append(args);
        });
    }
    // The sink captures this test object, so it is reset before the object goes away.
    void cleanupTestCase() { BusTrace::setSink({}); }
    void init()
    {
        trace.clear();
        argsSeen.clear();
    }

    void route_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("controller");
        QTest::addColumn<QStringList>("path");
        const QString V = "ViewsController", D = "DevicesController", S = "ServersController", C = "CentralController";
        const QMap<QString, QString> own{{"window", V}, {"device", D}, {"client", S}};
        const QMap<int, QString> target{{1, V}, {2, D}, {3, S}};
        for (const QString sender : {"window", "device", "client"}) {
            for (int controller : {0, 1, 2, 3, 4, -1}) {
                QStringList path;
                // 110 is the code route() sends, ActionDeviceError, as the trace prints it.
                const QString hop = QStringLiteral("(%1,110)").arg(controller);
                path << own[sender] + hop;
                // A message aimed at its sender's own controller stops there. Any other goes to
                // CentralController, which passes it on only to a known target. For example,
                // window to 2 gives ViewsController(2,110), CentralController(2,110),
                // DevicesController(2,110); window to 1 gives ViewsController(1,110) alone; window
                // to 4 or -1 ends at the hub.
                if (!target.contains(controller) || target[controller] != own[sender]) {
                    path << C + hop;
                    if (target.contains(controller))
                        path << target[controller] + hop;
                }
                QTest::addRow("%s to %d", qPrintable(sender), controller) << sender << controller << path;
            }
        }
    }
    void route()
    {
        QFETCH(QString, sender);
        QFETCH(int, controller);
        QFETCH(QStringList, path);
        // Made on the heap so the destroyed signal can show whether any hop deleted it.
        auto* message = new EventArgsErrorInfo();
        int destroyed = 0;
        // The lambda holds the local counter by reference; the connection ends with the delete
        // below, while the counter still exists.
        connect(message, &QObject::destroyed, this, [&]() { ++destroyed; });
        if (sender == "window")
            Q_EMIT window.controllersCommunication(controller, ActionsEnum::ActionDeviceError, message);
        else if (sender == "device")
            Q_EMIT device.controllersCommunication(controller, ActionsEnum::ActionDeviceError, message);
        else
            Q_EMIT client.controllersCommunication(controller, ActionsEnum::ActionDeviceError, message);
        // Every hop saw the same object, and nobody on the way deleted it.
        QCOMPARE(trace, path);
        for (QObject* seen : argsSeen)
            QCOMPARE(seen, static_cast<QObject*>(message));
        QCOMPARE(destroyed, 0);
        delete message; // the sender deletes after its emission returns
        QCOMPARE(destroyed, 1);
    }

    void viewsAddressThemselvesThroughTheHub()
    {
        // An action without a views row, so the hop is all that happens.
        Q_EMIT ViewsController::instance()->controllersCommunication(ControllersEnum::ControllerViews,
                                                                     ActionsEnum::ActionDeviceError, nullptr);
        // Even a controller addressing itself goes out through the hub and comes back.
        QCOMPARE(trace, (QStringList{"CentralController(1,110)", "ViewsController(1,110)"}));
    }

    void actionNames()
    {
        QCOMPARE(QString(ActionsEnum::name(1)), QStringLiteral("ActionLogin"));
        QCOMPARE(QString(ActionsEnum::name(57)), QStringLiteral("ActionResetDevices"));
        QCOMPARE(QString(ActionsEnum::name(117)), QStringLiteral("ActionMajorUpdateNotice"));
        QCOMPARE(QString(ActionsEnum::name(118)), QStringLiteral("ActionAskUpdateWithUnsyncedActivities"));
        QCOMPARE(QString(ActionsEnum::name(119)), QStringLiteral("ActionUpdateWithUnsyncedActivities"));
        // Codes outside the table give an empty name rather than failing.
        QCOMPARE(QString(ActionsEnum::name(0)), QString());
        QCOMPARE(QString(ActionsEnum::name(120)), QString());
        QSet<QString> names;
        for (int code = ActionsEnum::FirstAction; code <= ActionsEnum::LastAction; ++code) {
            const QString name = ActionsEnum::name(code);
            QVERIFY(name.startsWith(QStringLiteral("Action")));
            names.insert(name);
        }
        // 119 distinct names over FirstAction to LastAction show that no two codes share a name.
        QCOMPARE(names.size(), 119);
    }

    void freshMessagesAreEmpty()
    {
        auto* request = new EventArgsCheckUpgradeRequest();
        QVERIFY(request->version.isEmpty() && request->lang.isEmpty());
        QCOMPARE(request->deviceType, 0);
        delete request;
        auto* device = new EventArgsDevice();
        QVERIFY(device->device == nullptr && device->portName.isEmpty() && device->portInfo.isNull());
        delete device;
        auto* result = new EventArgsSyncDataResult();
        QVERIFY(!result->flag && result->added == 0 && result->total == 0 && result->failedAt.isEmpty());
        delete result;
        auto* major = new QDeviceBool();
        QVERIFY(!major->value);
        QObject* asObject = major;
        // The message types can be recovered from a plain QObject pointer, as the handlers receive
        // them.
        QVERIFY(dynamic_cast<QDeviceBool*>(asObject));
        delete major;
        // The two tunnel requests that share one code are told apart by their class.
        QObject* text = new EventArgsDapTunnelDataReq();
        QObject* bytes = new EventArgsDapTunnelDataReqInBytes();
        QVERIFY(qobject_cast<EventArgsDapTunnelDataReq*>(text) && !qobject_cast<EventArgsDapTunnelDataReq*>(bytes));
        QVERIFY(qobject_cast<EventArgsDapTunnelDataReqInBytes*>(bytes) && !qobject_cast<EventArgsDapTunnelDataReqInBytes*>(text));
        delete text;
        delete bytes;
    }

private:
    // The three senders live as long as the test object, so their connections hold across all test
    // functions.
    BaseWindow window;
    BaseDevice device;
    FakeClient client;
    QStringList trace;
    QList<QObject*> argsSeen;
};

QTEST_MAIN(TestRouting)
#include "tst_routing.moc"
