/*
 * Supplies the server tests with a QMap-backed secret store, a snapshot of each bus message and a
 * recorder that collects those snapshots. copyMessage reads the fields of every known event-args
 * type while the signal is being emitted, and BusRecorder calls it from its slot, so a message
 * stays readable after its args object is gone. prepareGlobals installs the in-memory store before
 * it asks for the Globals singleton. logText, header and fault read the logger's file, pick a
 * header out of a recorded request and build fault objects for the fake service.
 */
#pragma once
// Helpers shared by the server tests: an in-memory credential store (so no
// test reaches a desktop keyring), a recorder of bus messages that copies what
// it needs at emission time, and the common set-up of Globals.

#include "BaseServer.h"
#include "EventArgs.h"
#include "FakeService.h"
#include "Globals.h"
#include "QuorvaLogger.h"
#include "SecretStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <functional>
#include <QJsonDocument>
#include <QMap>
#include <QObject>
#include <QTest>

class MemorySecretStore : public Platform::SecretStore
{
public:
    // Presence is checked with contains, so a key stored with an empty value is still found. On
    // NotFound, *value is left untouched.
    Result read(const QString& key, QString* value) override
    {
        if (!values.contains(key))
            return Result::NotFound;
        *value = values.value(key);
        return Result::Ok;
    }
    Result write(const QString& key, const QString& value) override
    {
        // Overwrites any earlier value for the same key and never fails.
        values.insert(key, value);
        return Result::Ok;
    }
    Result remove(const QString& key) override
    {
        // Removing a key that is absent also reports Ok.
        values.remove(key);
        return Result::Ok;
    }
    QString lastError() const override { return {}; }
    QMap<QString, QString> values;
};

// Fields that the args type does not carry keep their defaults of 0, empty or false.
struct BusMessage {
    int controller = 0;
    int action = 0;
    bool hasArgs = false;
    // Not owned: once the emitter frees the args object, this pointer dangles, so tests should
    // read the copied fields instead.
    QObject* args = nullptr;
    QString argsClass;
    int status = 0;
    QJsonObject body;
    int id = 0;
    int received = 0;
    int total = 0;
    QString number;
    QString url;
    QString changeLog;
    bool forceUpgrade = false;
};

inline BusMessage copyMessage(int controller, int action, QObject* args)
{
    BusMessage m;
    m.controller = controller;
    m.action = action;
    m.hasArgs = args != nullptr;
    m.args = args;
    if (args)
        m.argsClass = QString::fromLatin1(args->metaObject()->className());
    // Each qobject_cast yields null unless args has that type, so only the matching groups of
    // fields are filled. A null args fills nothing beyond controller and action.
    if (auto* r = qobject_cast<EventArgsHttpResponse*>(args)) {
        m.status = r->status;
        m.body = r->body;
    }
    if (auto* a = qobject_cast<EventArgsNewActivity*>(args))
        m.id = a->id;
    if (auto* p = qobject_cast<EventArgsProgress*>(args)) {
        m.received = p->received;
        m.total = p->total;
    }
    if (auto* c = qobject_cast<EventArgsCheckUpgradeResponse*>(args)) {
        m.number = c->number;
        m.url = c->url;
        m.changeLog = c->changeLog;
        m.forceUpgrade = c->forceUpgrade;
    }
    return m;
}

// Records every message of a controllersCommunication signal.
class BusRecorder : public QObject
{
public:
    // Accepts any sender type that declares controllersCommunication(int, int, QObject*).
    template <typename Sender>
    void listen(Sender* sender)
    {
        connect(sender, &Sender::controllersCommunication, this,
                [this](int controller, int action, QObject* args) { record(controller, action, args); });
    }

    QList<BusMessage> messages;
    // Optional hook, called with each message right after it has been stored.
    std::function<void(const BusMessage&)> onMessage;

    QList<int> actions() const
    {
        QList<int> list;
        for (const BusMessage& m : messages)
            list.append(m.action);
        return list;
    }
    // Actions other than show/hide/progress (99 to 105).
    QList<int> results() const
    {
        QList<int> list;
        for (const BusMessage& m : messages) {
            if (m.action < 99 || m.action > 105)
                list.append(m.action);
        }
        return list;
    }
    // Runs the event loop in 10 ms steps until a result arrives. Returns false if only show, hide
    // or progress actions came within the timeout.
    bool waitForResult(int timeoutMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (results().isEmpty() && timer.elapsed() < timeoutMs)
            QTest::qWait(10);
        return !results().isEmpty();
    }
    // Leaves onMessage in place.
    void clear() { messages.clear(); }

    void record(int controller, int action, QObject* args)
    {
        messages.append(copyMessage(controller, action, args));
        if (onMessage)
            onMessage(messages.last());
    }
};

// Globals with an in-memory secret store and the service's addresses.
inline void prepareGlobals()
{
    // The store is handed over once per process. Later calls only make sure that the singleton
    // exists.
    static bool done = false;
    if (!done) {
        Globals::setSecretStoreForConstruction(new MemorySecretStore);
        done = true;
    }
    Globals::instance();
}

inline QByteArray logText()
{
    QFile file(Globals::instance()->logger->path());
    // A missing or unreadable log yields an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks up request.headers[name] with the name exactly as given; a missing header gives an empty
// string.
inline QString header(const QJsonObject& request, const char* name)
{
    return request.value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toString();
}

// If a key is repeated, the last value wins.
inline QJsonObject fault(std::initializer_list<QPair<QString, QJsonValue>> fields)
{
    QJsonObject object;
    for (const auto& field : fields)
        object.insert(field.first, field.second);
    return object;
}
