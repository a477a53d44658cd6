#pragma once
#include "BandDevice.h"

// The Vela band: opened at 9600 baud; its application answers the framed
// probe with a payload that starts with F0, its bootloader the raw probe with
// the transfer acknowledgement.
class Vela : public BandDevice
{
    Q_OBJECT
public:
    Vela();

public Q_SLOTS:
    void waitForVelaStart();

protected:
    void askForUpdate() override;
};
