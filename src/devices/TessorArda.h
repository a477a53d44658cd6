#pragma once
#include "SerialWatchDriver.h"

// The older serial watch form, also the probe driver of every new port. No
// daily data; what its sync sends depends on the watch's firmware version
// (syncRules), it has a font image beside assets and application, and its GPS
// takes assistance data (the EPO file).
class TessorArda : public SerialWatchDriver
{
    Q_OBJECT
public:
    TessorArda();
    SyncRules syncRules() const override;
    // True when the pending update crosses version 1.03.01 (the user is told first).
    bool isMajorUpdate() override;

    void downloadUnifont();
    // The end of a sync that uploaded nothing: shows the result.
    void endSync();
    void reportEpoProgress();

public Q_SLOTS:
    void waitForTessorArdaStart();
    // Sends the EPO file of the work folder to the watch; the devices
    // controller calls it once the file has been downloaded.
    void startEpoUpdate();

protected:
    void onBootloaderAnswer(const QString& bootloaderName) override;
    bool skipsActivityOnDataError(int code) const override;
    QStringList imageNames() const override;
    void setImagePaths(const QString& folder) override;
    QList<FlashImage> flashImages() const override;
    bool handleOwnDataEvent(int event, QObject* args) override;
    bool handleOwnDataError(int code) override;
    void syncEndedWithoutUploads() override;

    QString _unifontImageName = QStringLiteral("unifont.bin");
    QString _unifontImagePath;
    int _unifontFlashAddress = 0x400000;

private:
    bool crossesFontVersion() const;
    // Closes the progress display; a failure is logged as an Error line.
    void endEpoUpdate(const QString& failure);

    // From the start of an EPO upload until its end was reported.
    bool _epoRunning = false;
    // The data module sent the whole file (it reports a give-up with a failed end).
    bool _epoSent = false;
};
