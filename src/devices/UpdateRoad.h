#pragma once
#include "BaseDevice.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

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

    // What runs once the watch on the port is shown to be this driver's.
    enum class AfterCheck {
        ActivityCheck, // the check for activities before the update (the offer answered, its retry)
        Unpack,        // the package unpacked, then the transfer (the update despite activities)
        Transfer,      // the whole transfer again (a granted retry)
        Images,        // the images sized and the bootloader entered (after the major-update notice)
        ChipRestart,   // the connectivity chip's transfer again (after a failed one)
    };

    // The version check of an update: what it knows of its watch starts afresh.
    void beginUpdate();
    // Nothing of an update goes out until the watch on the port is shown to
    // be this one: in its application by its identity (this driver's model
    // code, and its serial where the driver knows one; never for a driver that
    // has met its watch only in its bootloader), in its bootloader by
    // the name this watch's bootloader gave (in this update, or the model
    // choice's record), running this update's download agent by that agent's
    // answer; an agent names no model, so the step after such an answer
    // enters the bootloader again, whose name the agent's transfer compares
    // before a byte of an image goes (where that bootloader gave no name,
    // there is nothing to compare, and the agent's answer ends the update as
    // another watch's would). The questions start with where the
    // update left the watch; on a port that opened again after the probe's
    // start delay. Any other answer, silence included, ends the update and
    // gives the port up to the search.
    // A driver without a port, or whose device went and did not open again,
    // reaches no watch: the step runs at once, fails there as before, and its
    // retry box asks for the watch.
    void verifyWatchThen(AfterCheck next);
    bool checkingWatch() const { return _checking; }
    // The next question of the check (also the end of the probe delay).
    void askNextQuestion();
    // The identity request's answer during the check (null args: none came).
    void checkIdentity(QObject* args);
    void checkBootloader(const QString& name);
    // No bootloader answered the check's question.
    void checkNoBootloader();
    // The agent transfer's info answer named another bootloader than this watch's.
    void agentMetAnotherBootloader(const QString& name);
    // The name this watch's bootloader is known by in this update (empty: none yet).
    QString knownBootloaderName() const;
    // A bootloader step failed before this update met the watch's bootloader
    // by name: it is asked its name now, before the retry box lets another
    // watch be put on, so the retry's check can know it. True when asked: the
    // retry offer follows the answer.
    bool askBootloaderNameBeforeRetry();
    bool askingBootloaderName() const { return _askingName; }
    // The answer (empty: none came).
    void bootloaderNameAnswered(const QString& name);

private:
    enum Step { StepNextPart = -3, StepConnectivity = -2, StepApp = -1 }; // flash images are 0, 1, ...
    // Where the update left the watch, so the check asks that first.
    enum class WatchStage { Application, Bootloader, Agent };
    enum class Question { Identity, Bootloader, Agent };
    // What the check was passed by: an answer naming the model, or the
    // agent's, which names none (its bootloader's name is compared next).
    enum class Shown { ByModel, ByAgentOnly };

    // False when the step already ran in this attempt.
    bool startStep(int step);
    // A new attempt (or the chip's repeat through the bootloader) runs every step again.
    void forgetStartedSteps();
    // The first image after the connectivity image, or after flash image `after`, that is there.
    void nextImageAfter(int after);
    int nextFlashImage(int after) const;
    void releaseEngine();
    void failPackage(const QString& why);
    void refuseImages(const QString& why);
    void sizeImagesAndEnterBootloader();
    void agentQuestionExpired();
    void agentAnswered();
    void watchIsThisOne();
    void endCheck(Shown shown);
    void runAfterCheck(Shown shown);
    // The chip's repeat where only an agent answered: the bootloader again first.
    void repeatChipThroughBootloader();
    void watchIsAnother(const QString& answer);

    SerialWatchDriver& d;
    QSet<int> _stepsStarted;
    WatchStage _stage = WatchStage::Application;
    // This update's download agent ran on the watch: only it can answer the agent's question.
    bool _agentStarted = false;
    bool _checking = false;
    bool _askingName = false;
    // The name the watch's bootloader gave to the question before a retry.
    QString _nameBeforeRetry;
    QList<Question> _questions;
    QTimer _agentQuestionTimer;
    AfterCheck _afterCheck = AfterCheck::Transfer;
};
