#pragma once
#include "Log.h"

#include <QObject>
#include <QString>

// A controller's checked look at the message object of an action: the class the
// action carries, or null with one Error line ("<receiver> action N arrived
// without its message object.") when it is missing or of another class.
template <typename T>
T* busArgsAs(QObject* args, int action, const char* receiver)
{
    T* typed = qobject_cast<T*>(args);
    if (!typed)
        Log::error(QStringLiteral("%1 action %2 arrived without its message object.")
                       .arg(QLatin1String(receiver))
                       .arg(action));
    return typed;
}
