#pragma once
#include "SerialWatchDriver.h"

// The older serial watch form, also the probe driver of every new port. No
// daily data; what its sync sends depends on the watch's firmware version
// (syncRules), and it has a font image beside assets and application.
class TessorArda : public SerialWatchDriver
{
    Q_OBJECT
public:
    TessorArda();
    SyncRules syncRules() const override;
    // True when the pending update crosses version 1.03.01 (the user is told first).
    bool isMajorUpdate() override;

public Q_SLOTS:
    void waitForTessorArdaStart();

protected:
    void onBootloaderAnswer() override;
    bool skipsActivityOnDataError(int code) const override;
    QStringList imageNames() const override;
    void setImagePaths(const QString& folder) override;

    QString _unifontImageName = QStringLiteral("unifont.bin");
    QString _unifontImagePath;
    int _unifontFlashAddress = 0x400000;
    int _runningAssetDownload = 0;
};
