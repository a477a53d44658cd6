#pragma once
// Helpers of the device tests: copies of the controller-bus messages a sender
// emits (the sender deletes its message object when the emission returns), the
// log lines written since a mark, and bounded waits that keep the event loop running.

#include "BaseDevice.h"
#include "EventArgs.h"
#include "Globals.h"
#include "QuorvaLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTest>
#include <QStringList>

#include <functional>

struct BusCopy
{
    int controller = 0;
    int action = 0;
    bool hasArgs = false;
    QString argsClass;
    // EventArgsSyncDataResult
    int added = 0;
    int total = 0;
    QString failedAt;
    // EventArgsSyncDataProgress
    int index = 0;
    int itemTotal = 0;
    int itemDone = 0;
    // EventArgsDevice
    QString portName;
    QString modelCode;
    const BaseDevice* device = nullptr;
    // EventArgsActivity, EventArgsActivityList, EventArgsNewActivity, EventArgsErrorInfo
    QJsonObject record;
    QList<int> ids;
    int id = 0;
    int code = 0;
    QString text;
};

inline BusCopy copyBusMessage(int controller, int action, QObject* args)
{
    BusCopy m;
    m.controller = controller;
    m.action = action;
    m.hasArgs = args != nullptr;
    if (!args)
        return m;
    m.argsClass = QString::fromLatin1(args->metaObject()->className());
    if (auto* r = qobject_cast<EventArgsSyncDataResult*>(args)) {
        m.added = r->added;
        m.total = r->total;
        m.failedAt = r->failedAt;
    } else if (auto* p = qobject_cast<EventArgsSyncDataProgress*>(args)) {
        m.total = p->total;
        m.index = p->index;
        m.itemTotal = p->itemTotal;
        m.itemDone = p->itemDone;
    } else if (auto* d = qobject_cast<EventArgsDevice*>(args)) {
        m.portName = d->portName;
        m.modelCode = d->modelCode;
        m.device = d->device;
    } else if (auto* a = qobject_cast<EventArgsActivity*>(args)) {
        m.record = a->record;
    } else if (auto* l = qobject_cast<EventArgsActivityList*>(args)) {
        for (const QJsonValue& v : l->ids)
            m.ids.append(v.toInt());
    } else if (auto* n = qobject_cast<EventArgsNewActivity*>(args)) {
        m.id = n->id;
    } else if (auto* e = qobject_cast<EventArgsErrorInfo*>(args)) {
        m.code = e->code;
        m.text = e->message;
    }
    return m;
}

// Every controller-bus message one sender emits, in order.
struct ControllerRecorder
{
    QList<BusCopy> messages;
    std::function<void(const BusCopy&)> onMessage;

    template <typename Sender>
    void attach(Sender* sender)
    {
        QObject::connect(sender, &Sender::controllersCommunication, [this](int controller, int action, QObject* args) {
            record(controller, action, args);
        });
    }

    void record(int controller, int action, QObject* args)
    {
        messages.append(copyBusMessage(controller, action, args));
        if (onMessage)
            onMessage(messages.last());
    }

    QList<BusCopy> to(int controller, int action = 0) const
    {
        QList<BusCopy> out;
        for (const BusCopy& m : messages) {
            if (m.controller == controller && (action == 0 || m.action == action))
                out.append(m);
        }
        return out;
    }

    // The actions sent to one controller, in order; progress (79, 80, 81) left out.
    QList<int> actionsTo(int controller) const
    {
        QList<int> out;
        for (const BusCopy& m : messages) {
            if (m.controller == controller && m.action != 79 && m.action != 80 && m.action != 81)
                out.append(m.action);
        }
        return out;
    }

    void clear() { messages.clear(); }
};

// Lines of the log file written since the mark.
struct LogSince
{
    qint64 offset = 0;

    static QString path() { return Globals::instance()->logger->path(); }

    void mark()
    {
        QFile file(path());
        offset = file.exists() ? file.size() : 0;
    }

    QStringList lines() const
    {
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        file.seek(offset);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The messages of one level ("Info", "Warn", "Error"): the text after the time stamp.
    QStringList messages(const char* level) const
    {
        QStringList out;
        const QString tag = QStringLiteral("[") + QLatin1String(level) + QStringLiteral("] ");
        for (const QString& line : lines()) {
            if (!line.startsWith(tag))
                continue;
            // "[Info] yyyy-MM-dd hh:mm:ss:message"
            out.append(line.mid(tag.size() + 20));
        }
        return out;
    }
};

// Runs the event loop until the condition holds or the time is up.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 20000)
{
    // qWaitFor sleeps between rounds; processEvents with a time limit returns at
    // once when nothing is pending, which would spin a core.
    return QTest::qWaitFor(condition, timeoutMs);
}
