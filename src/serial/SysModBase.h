#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

// Base of every protocol module. Modules never call each other: every request,
// reply and event is one transferData emission, routed by SysModsController.
// Each module has its own non-virtual handleEvent(int target, int message, QObject* args).
class SysModBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void transferData(int target, int message, QObject* args);
    void errorMessage(int code, QString text);

protected:
    // On our synchronous bus a handler may reset or delete the module while its
    // emission runs. These emit and tell whether the module still lives, so the
    // caller touches nothing of itself after a false.
    bool emitTransfer(int target, int message, QObject* args)
    {
        QPointer<SysModBase> alive(this);
        Q_EMIT transferData(target, message, args);
        return !alive.isNull();
    }
    bool emitError(int code, const QString& text)
    {
        QPointer<SysModBase> alive(this);
        Q_EMIT errorMessage(code, text);
        return !alive.isNull();
    }
};
