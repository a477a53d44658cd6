/*
 * Listens to a sender's controllersCommunication signal and keeps one DriverBusMessage per
 * emission, stamped with milliseconds since construction. record copies the fields of device,
 * progress and retry args before they vanish, and deletes the two device reports the receiver
 * owns. actions, of and reports filter the kept list by controller, by action or by the report
 * range, in arrival order.
 */
#pragma once
// Copies of what a driver sends on the controller bus. The records of devices
// 44 and 48 belong to the receiver, so the recorder deletes them; every other
// message object is the sender's and is gone when the emission returns.

#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "ControllersEnum.h"
#include "EventArgs.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Fields of args classes that did not match keep their defaults. A value of -1 in done, total or
// maxRetries means no such args came.
struct DriverBusMessage
{
    int controller = 0;
    int action = 0;
    qint64 atMs = 0;           // since the recorder was made
    QString portName;          // EventArgsDevice
    QString modelCode;
    // Only the pointer is copied; the args object may be deleted in record.
    const BaseDevice* device = nullptr;
    int done = -1;             // EventArgsUpgradeProgress
    int total = -1;
    int maxRetries = -1;       // EventArgsUpgradeRetry
};

class DriverBus
{
public:
    template <typename Sender>
    explicit DriverBus(Sender* sender)
    {
        clock.start();
        // The private context object ends the connection when the recorder is destroyed, so the
        // lambda never runs on a recorder that is gone.
        QObject::connect(sender, &Sender::controllersCommunication, &context,
                         [this](int controller, int action, QObject* args) { record(controller, action, args); });
    }

    QList<int> actions(int controller) const
    {
        QList<int> out;
        for (const DriverBusMessage& m : messages) {
            if (m.controller == controller)
                out.append(m.action);
        }
        return out;
    }

    QList<DriverBusMessage> of(int controller, int action) const
    {
        QList<DriverBusMessage> out;
        for (const DriverBusMessage& m : messages) {
            if (m.controller == controller && m.action == action)
                out.append(m);
        }
        return out;
    }

    // The identification reports (devices 44 to 48).
    QList<DriverBusMessage> reports() const
    {
        QList<DriverBusMessage> out;
        for (const DriverBusMessage& m : messages) {
            // An inclusive range on ControllerDevices, from ActionOtherModelFound to
            // ActionDeviceNoAnswer.
            if (m.controller == ControllersEnum::ControllerDevices && m.action >= ActionsEnum::ActionOtherModelFound
                && m.action <= ActionsEnum::ActionDeviceNoAnswer)
                out.append(m);
        }
        return out;
    }

    QList<DriverBusMessage> messages;
    std::function<void(const DriverBusMessage&)> onMessage;
    QElapsedTimer clock;

private:
    void record(int controller, int action, QObject* args)
    {
        DriverBusMessage m;
        m.controller = controller;
        m.action = action;
        // Taken when the signal arrives, so tests can check the gaps between messages.
        m.atMs = clock.elapsed();
        if (auto* device = qobject_cast<EventArgsDevice*>(args)) {
            m.portName = device->portName;
            m.modelCode = device->modelCode;
            m.device = device->device;
            // The two reports the receiver owns are deleted after their fields are copied. Every
            // other args object is left to its sender.
            if (controller == ControllersEnum::ControllerDevices
                && (action == ActionsEnum::ActionOtherModelFound || action == ActionsEnum::ActionDeviceNoAnswer))
                delete device;
        } else if (auto* progress = qobject_cast<EventArgsUpgradeProgress*>(args)) {
            m.done = progress->done;
            m.total = progress->total;
        } else if (auto* retry = qobject_cast<EventArgsUpgradeRetry*>(args)) {
            m.maxRetries = retry->maxRetries;
        }
        messages.append(m);
        // Called with the copy after it is appended.
        if (onMessage)
            onMessage(m);
    }

    QObject context;
};
