#pragma once
#include "SerialWatchDriver.h"

// The Civa serial watch form, base of five watch models. It syncs as
// TessorBrio does (daily records first, each activity removed once the service
// has it); it differs in that an identity naming another model is not passed
// on but taken as "maybe a bootloader", and in that images found in the
// development folder mark the Civa firmware as ready on disk.
class TessorCiva : public SerialWatchDriver
{
    Q_OBJECT
public:
    TessorCiva();

public Q_SLOTS:
    void waitForTessorCivaStart();

protected:
    void onOtherModelIdentity(const QString& code) override;
    bool sessionBeforeActivityCheck() const override;
};
