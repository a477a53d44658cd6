#pragma once
#include "BaseDevice.h"

#include <QSet>
#include <QString>

class QObject;
class SerialWatchDriver;

// The firmware-update road of a serial watch driver, from the unpacking of the
// package to the identification after the reboot: sizing and checking the
// images, the bootloader, the download agent in RAM, the connectivity image
// through the agent's tunnel, the external-flash images, the application image
// and the reboot wait. It works on the driver's members and timers; the driver
// keeps the operations and timer slots under their own names and forwards here.
//
// An attempt starts at prepareFirmwareInfoThenStart and ends in the watch's
// re-identification or in the driver's error slot, which stops the road first,
// so nothing of an abandoned attempt acts on the next one: every update timer
// is stopped, the transfer engine released and each step may start only once
// per attempt.
class UpdateRoad
{
public:
    explicit UpdateRoad(SerialWatchDriver& driver);
    ~UpdateRoad();
    UpdateRoad(const UpdateRoad&) = delete;
    UpdateRoad& operator=(const UpdateRoad&) = delete;

    void extractFirmwarePackage();
    void prepareFirmwareInfoThenStart();
    void enterBootloader();
    void sendDownloadAgent();
    void upgradeNextPart();
    // The external-flash images in the driver's order (0 is the assets image).
    void downloadFlashImage(int index);
    void downloadApp();
    void startConnectivityUpgrade();
    void stopConnectivityUpgrade();
    void reportUpgradeProgress();
    void addProgress(int bytes);

    void handleBlpEvent(int event);
    void handleDapEvent(int event, QObject* args);
    void forwardDfuData(QObject* args);
    void handleConnectivityUpgradeResult(QObject* args);

    void bootloaderReadyExpired();
    void agentReadyExpired();
    void settleExpired();
    void tunnelOpenExpired();
    void restartExpired();
    void rebootExpired();

    // Every update timer stopped and the transfer engine released.
    void stop();

    // A retry on a port that opened again after its device went: another
    // watch may be there now. Nothing of the update goes out until the watch
    // is shown to be this one: in its application by its identity (this
    // driver's model code and serial), in its bootloader by the model name
    // its bootloader gave when the agent transfer met it. Then `step` runs;
    // any other answer ends the update and gives the port up to the search.
    void checkReopenedWatch(BaseDevice::RetryStep step);
    bool checkingReopenedWatch() const { return _checkingReopenedWatch; }
    // The identity request's answer (null args: none came).
    void reopenedWatchIdentity(QObject* args);
    void reopenedWatchBootloader(const QString& name);
    // Neither the application nor a bootloader answered.
    void reopenedWatchSilent();

private:
    enum Step { StepNextPart = -3, StepConnectivity = -2, StepApp = -1 }; // flash images are 0, 1, ...

    // False when the step already ran in this attempt.
    bool startStep(int step);
    // The first image after the connectivity image, or after flash image `after`, that is there.
    void nextImageAfter(int after);
    int nextFlashImage(int after) const;
    void releaseEngine();
    void failPackage(const QString& why);
    void refuseImages(const QString& why);
    void reopenedWatchIsThisOne();
    void reopenedWatchIsAnother(const QString& answer);

    SerialWatchDriver& d;
    QSet<int> _stepsStarted;
    bool _checkingReopenedWatch = false;
    BaseDevice::RetryStep _stepAfterCheck = BaseDevice::RetryStep::Transfer;
};
