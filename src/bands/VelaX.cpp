#include "VelaX.h"

#include "ActionsEnum.h"
#include "Globals.h"
#include "Log.h"
#include "TimingProfile.h"

#include <QStringList>

namespace {

const BandDevice::Model kVelaX{
    BaseDevice::DeviceVelaX,
    0,
    &TimingProfile::velaXPeerAck,
    &Globals::velaXFirmwarePath,
    &Globals::velaXFirmwareReady,
    ActionsEnum::ActionAskVelaXUpdate,
    "Start to upgrade firmware of Quorva VELAX.",
};

constexpr char kIdentify0 = 0x11;
constexpr char kIdentify1 = 0x16;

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

void VelaX::handleFramedProbeReply(const QByteArray& payload)
{
    if (BandReplies::startsWith(payload, char(0xF0)))
        reportBand(DeviceStateOtherModel); // a Vela application
    else if (payload.size() >= 2 && payload.at(0) == kIdentify0 && payload.at(1) == kIdentify1)
        takeIdentity(payload);
    else
        sendBootloaderProbe();
}

void VelaX::takeIdentity(const QByteArray& payload)
{
    const QStringList items = BandReplies::identifyText(payload).split(QLatin1Char(','));
    if (items.at(0) != modelCode) {
        reportBand(DeviceStateOtherModel, items.at(0));
        return;
    }
    firmwareVersion = items.value(1);
    serialNumber = items.value(2);
    Log::info(serialNumber + QStringLiteral(" connects to PC with version ") + firmwareVersion);
    reportBand(DeviceStateApplication);
}

void VelaX::handleRawProbeReply(const QByteArray& payload)
{
    QString name;
    if (BandReplies::isTransferAck(payload))
        reportBand(DeviceStateOtherModel); // a Vela bootloader
    else if (BandReplies::bootloaderName(payload, &name) && name == modelName)
        reportBand(DeviceStateBootloader);
    else if (BandReplies::bootloaderName(payload, &name))
        reportBand(DeviceStateOtherModel, name);
    else
        reportBand(DeviceStateNoAnswer);
}

void VelaX::askForUpdate()
{
    Globals* globals = Globals::instance();
    if (globals->autoFirmwareCheck) {
        // The automatic check after start-up asks nothing for a VelaX.
        globals->autoFirmwareCheck = false;
        sendToDevices(ActionsEnum::ActionRefreshDevices);
        return;
    }
    removeStaleImage();
    sendToViews(ActionsEnum::ActionAskVelaXUpdate);
}
