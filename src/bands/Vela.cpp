/*
 * Supplies the Vela's row for the shared band driver, which opens the port at the probe speed of
 * 9600 baud, and connects the inherited start timer so that its expiry sends the start probe.
 */
#include "Vela.h"

#include "ActionsEnum.h"
#include "Globals.h"
#include "TimingProfile.h"

namespace {

const BandDevice::Model kVela{
    BaseDevice::DeviceVela,
    BandReplies::Family::Vela,
    BandDevice::ProbeBaudRate,
    &TimingProfile::velaPeerAck,
    &Globals::velaFirmwarePath,
    &Globals::velaFirmwareReady,
    ActionsEnum::ActionAskVelaUpdate,
    "Start to upgrade firmware of Quorva VELA.",
};

} // namespace

Vela::Vela()
    : BandDevice(kVela)
{
    connect(&_waitForStartTimer, &QTimer::timeout, this, &Vela::waitForVelaStart);
}

void Vela::waitForVelaStart()
{
    sendStartProbe();
}

void Vela::askForUpdate()
{
    // Also during the automatic check: the Vela always asks.
    removeStaleImage();
    sendToViews(ActionsEnum::ActionAskVelaUpdate);
}
