#pragma once
#include "SysModBase.h"

// Placeholder until the protocol module is built: ignores every message.
class SysModDap : public SysModBase
{
    Q_OBJECT
public:
    SysModDap() = default;
    void handleEvent(int target, int message, QObject* args);
    void reset();
};
