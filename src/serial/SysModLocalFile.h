#pragma once
#include "SysModBase.h"

// Placeholder until the replay module is built: ignores every message.
class SysModLocalFile : public SysModBase
{
    Q_OBJECT
public:
    explicit SysModLocalFile(QString prefix);
    void handleEvent(int target, int message, QObject* args);

    int target = 3;
    QString prefix;
};
