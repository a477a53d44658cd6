#pragma once
#include "SysModBase.h"

// Placeholder until the protocol module is built: ignores every message.
class SysModBlp : public SysModBase
{
    Q_OBJECT
public:
    SysModBlp() = default;
    void handleEvent(int target, int message, QObject* args);
    void stop();
};
