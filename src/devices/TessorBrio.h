#pragma once
#include "SerialWatchDriver.h"

// The newer serial watch form: reads the daily fitness and sleep records at the
// start of every sync and removes each activity once the service has it.
class TessorBrio : public SerialWatchDriver
{
    Q_OBJECT
public:
    TessorBrio();

public Q_SLOTS:
    void waitForTessorBrioStart();

protected:
    bool sessionBeforeActivityCheck() const override;
};
