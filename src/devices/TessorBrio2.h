#pragma once
#include "BaseDevice.h"

#include <QByteArray>
#include <QString>

// The second-generation Brio, a watch that shows itself as a small FAT disk.
// It has no protocol modules and no data to read; its one job is a firmware
// update: the downloaded package is unpacked and every file of it copied into
// the "FOTA" folder of the watch's disk, which the watch applies by itself
// after a restart. Its trace lines go to Qt's debug output, under a logging
// category that is off unless switched on, not to the log file.
class TessorBrio2 : public BaseDevice
{
    Q_OBJECT
public:
    TessorBrio2();
    ~TessorBrio2() override;

    // The volume of the watch: exactly 16646144 bytes with the type "FAT".
    static bool isBrio2(quint32 flashCapacity, const QByteArray& fileSystemType);
    void setRootPath(const QString& root) override;

    void handleMessage(int source, int event, QObject* args) override;
    void upgradeFirmware() override;
    void prepareFirmwareInfoThenStart() override;
    void syncData() override;
    void syncData(bool uploaded, int serverId) override;
    void syncDataFinal(bool ok) override;
    void continueVelaUpload() override;
    void uploadActivity() override;
    void checkDeviceEnvironmentBeforeUpgrade() override;
    void showSyncDataResult() override;
    void createSysModController(const QSerialPortInfo& port, bool noProbe) override;
    void createEmptyDevice() override;

    QString rootPath;

private:
    // Copies the unpacked package flat into FOTA; false when it holds nothing to copy or
    // any file did not arrive whole.
    bool copyIntoFota(const QString& unpacked, const QString& fota);
};
