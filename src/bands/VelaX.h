#pragma once
#include "BandDevice.h"

// The VelaX band: opened at the serial manager's default speed; its
// application answers the framed probe with its identity (model, firmware
// version, serial number), its bootloader the raw probe with its name. A Vela
// answering either probe is reported as the other model.
class VelaX : public BandDevice
{
    Q_OBJECT
public:
    VelaX();

public Q_SLOTS:
    void waitForVelaXStart();

protected:
    void askForUpdate() override;
    void takeIdentity(const BandReplies::Reading& identity) override;
};
