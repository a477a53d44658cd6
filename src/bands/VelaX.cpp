/*
 * Supplies the VelaX's row for the shared band driver, keeps the version and serial its
 * application reports, and stays silent once during the automatic check after start-up.
 */
#include "VelaX.h"

#include "ActionsEnum.h"
#include "Globals.h"
#include "Log.h"
#include "TimingProfile.h"

namespace {

// The zero opening speed means the serial manager's own default, unlike the Vela's 9600.
const BandDevice::Model kVelaX{
    BaseDevice::DeviceVelaX,
    BandReplies::Family::VelaX,
    0,
    &TimingProfile::velaXPeerAck,
    &Globals::velaXFirmwarePath,
    &Globals::velaXFirmwareReady,
    ActionsEnum::ActionAskVelaXUpdate,
    "Start to upgrade firmware of Quorva VELAX.",
};

} // namespace

VelaX::VelaX()
    : BandDevice(kVelaX)
{
    connect(&_waitForStartTimer, &QTimer::timeout, this, &VelaX::waitForVelaXStart);
}

void VelaX::waitForVelaXStart()
{
    sendStartProbe();
}

void VelaX::takeIdentity(const BandReplies::Reading& identity)
{
    firmwareVersion = identity.version;
    serialNumber = identity.serial;
    Log::info(serialNumber + QStringLiteral(" connects to PC with version ") + firmwareVersion);
}

void VelaX::askForUpdate()
{
    Globals* globals = Globals::instance();
    // The flag is cleared, so only this first call is silent; every later call removes a stale
    // image and asks the views.
    if (globals->autoFirmwareCheck) {
        // The automatic check after start-up asks nothing for a VelaX.
        globals->autoFirmwareCheck = false;
        sendToDevices(ActionsEnum::ActionRefreshDevices);
        return;
    }
    removeStaleImage();
    sendToViews(ActionsEnum::ActionAskVelaXUpdate);
}
