#pragma once
#include <QObject>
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
};
