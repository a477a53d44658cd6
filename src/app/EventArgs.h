/*
 * Declares the payload classes passed as the third argument of the bus signal. A handler finds out
 * which class arrived with qobject_cast, via busArgsAs, which the Q_OBJECT in each class makes
 * possible; QDeviceBool is the one class without it. The sender fills the fields before emitting,
 * and handlers read them during the emission, since the object is deleted once the emission
 * returns. The classes with no fields carry no data: their class together with the action code is
 * the whole message.
 */
#pragma once

// The message classes of both buses: one plain QObject per kind of message,
// public fields only. Every field starts zero or empty, so a sender sets only
// what it uses. The sender owns the object (see CentralController.h).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSerialPortInfo>
#include <QString>

// Only a pointer to it is held, in EventArgsDevice::device, so this declaration is enough and the
// header does not depend on the device classes.
class BaseDevice;

class EventArgsLogin : public QObject
{
    Q_OBJECT
public:
    QString account;
    QString password;
};

class EventArgsSocialLogin : public QObject
{
    Q_OBJECT
public:
    QString gid;
    QString serviceProviderID;
    QString serviceUID;
    QString serviceAccessToken;
};

class EventArgsDevice : public QObject
{
    Q_OBJECT
public:
    QString portName;
    // Starts null. A handler must check it before use, since a sender may fill only the port
    // fields.
    BaseDevice* device = nullptr;
    QSerialPortInfo portInfo;
    QString modelCode;
    QString systemLocation;
    // For a watch met in its bootloader: the model name its bootloader gave
    // (BLP 64), and which meeting of such a watch this record is (from 1;
    // the devices controller numbers them).
    QString bootloaderName;
    // Zero means the record was not numbered. The first meeting with a bootloader watch carries 1,
    // the next 2, and so on.
    quint64 bootloaderMeeting = 0;
};

class EventArgsCheckUpgradeRequest : public QObject
{
    Q_OBJECT
public:
    QString version;
    QString lang;
    // Starts at 0 like every other int here, so a sender that does not set it sends 0, not an
    // absent value.
    int deviceType = 0;
};

class EventArgsCheckUpgradeResponse : public QObject
{
    Q_OBJECT
public:
    QString number;
    QString url;
    QString changeLog;
    bool forceUpgrade = false;
};

class EventArgsHttpResponse : public QObject
{
    Q_OBJECT
public:
    // Starts at 0, which is not an HTTP status, so a response that was never filled in can be told
    // apart from a real one such as 200.
    int status = 0;
    QJsonObject body;
};

class EventArgsHttpResponseInfo : public QObject
{
    Q_OBJECT
public:
    // qint64 so that a length past the int range still fits, unlike the int counters of
    // EventArgsProgress.
    qint64 contentLength = 0;
};

class EventArgsProgress : public QObject
{
    Q_OBJECT
public:
    // Both counters start at 0. A reader that computes received / total must guard against total
    // being 0.
    int received = 0;
    int total = 0;
};

class EventArgsActivity : public QObject
{
    Q_OBJECT
public:
    QJsonObject record;
};

class EventArgsActivityNema : public QObject
{
    Q_OBJECT
public:
    QJsonObject record;
    // count starts at 0, so a record sent without it reads as zero items.
    int count = 0;
};

class EventArgsFitnessDataNema : public QObject
{
    Q_OBJECT
public:
    QJsonObject record;
    int count = 0;
};

class EventArgsActivityList : public QObject
{
    Q_OBJECT
public:
    QJsonArray ids;
};

class EventArgsActivitySummary : public QObject
{
    Q_OBJECT
public:
    int count = 0;
};

class EventArgsActivityInfo : public QObject
{
    Q_OBJECT
public:
    int time = 0;
};

class EventArgsActivityLogTitle : public QObject
{
    Q_OBJECT
public:
    int time = 0;
};

class EventArgsActivityLogData : public QObject
{
    Q_OBJECT
public:
    // Raw bytes, with no length field beside them: the size of data is the length.
    QByteArray data;
};

class EventArgsNewActivity : public QObject
{
    Q_OBJECT
public:
    int id = 0;
};

class EventArgsUploadedActivies : public QObject
{
    Q_OBJECT
public:
    // modelCode is a QByteArray here, while EventArgsDevice keeps it as a QString, so comparing
    // the two needs a conversion.
    QList<int> times;
    QByteArray modelCode;
};

class EventArgsSyncDataProgress : public QObject
{
    Q_OBJECT
public:
    // Two levels of progress: index counts up toward total, and itemDone counts up toward
    // itemTotal. All four start at 0, so any ratio needs a zero check.
    int total = 0;
    int index = 0;
    int itemTotal = 0;
    int itemDone = 0;
};

class EventArgsSyncDataResult : public QObject
{
    Q_OBJECT
public:
    int added = 0;
    int total = 0;
    // Stays empty unless the sender sets it, so an empty value cannot by itself mark success.
    QString failedAt;
    bool flag = false;
};

class EventArgsTotalFitnessDataCount : public QObject
{
    Q_OBJECT
public:
    int count = 0;
};

class EventArgsUpgradeProgress : public QObject
{
    Q_OBJECT
public:
    int done = 0;
    int total = 0;
};

class EventArgsUpgradeProgressInc : public QObject
{
    Q_OBJECT
public:
    int bytes = 0;
};

class EventArgsUpgradeRetry : public QObject
{
    Q_OBJECT
public:
    int maxRetries = 0;
};

class EventArgsErrorInfo : public QObject
{
    Q_OBJECT
public:
    int code = 0;
    QString message;
};

class EventArgsUartDataReq : public QObject
{
    Q_OBJECT
public:
    QByteArray data;
    // length is a separate int beside data, and nothing here ties it to data.size(); a sender must
    // set both.
    int length = 0;
};

class EventArgsUartDataInd : public QObject
{
    Q_OBJECT
public:
    QByteArray data;
};

class EventArgsCupDataReq : public QObject
{
    Q_OBJECT
public:
    QByteArray payload;
    int length = 0;
};

class EventArgsCupDataInd : public QObject
{
    Q_OBJECT
public:
    QByteArray payload;
};

class EventArgsVelaDfuDownloadResultInd : public QObject
{
    Q_OBJECT
public:
    bool ok = false;
};

class EventArgsCheckOtherDevice : public QObject
{
    Q_OBJECT
public:
    QString modelName;
};

class EventArgsStringInfo : public QObject
{
    Q_OBJECT
public:
    QString text;
};

class EventArgsEPOInfo : public QObject
{
    Q_OBJECT
public:
    QString filePath;
};

class EventArgsInteger : public QObject
{
    Q_OBJECT
public:
    int value = 0;
};

class EventArgsBlpTransferDownloadAgentReq : public QObject
{
    Q_OBJECT
public:
    QString filePath;
    // Where this watch's bootloader is known by name: the name its info
    // answer must give before any of the agent goes (empty: any name).
    QString expectedTargetName;
};

class EventArgsDapDownloadAppReq : public QObject
{
    Q_OBJECT
public:
    int romStartAddress = 0;
    QString filePath;
};

class EventArgsDapDownloadAssetsReq : public QObject
{
    Q_OBJECT
public:
    int startAddress = 0;
    QString filePath;
};

class EventArgsDapTunnelDataReq : public QObject
{
    Q_OBJECT
public:
    // Hex text, while EventArgsDapTunnelDataReqInBytes carries the same kind of request as raw
    // bytes with a separate length.
    QString hexData;
};

class EventArgsDapTunnelDataReqInBytes : public QObject
{
    Q_OBJECT
public:
    QByteArray data;
    int length = 0;
};

class EventArgsDapTunnelDataInd : public QObject
{
    Q_OBJECT
public:
    QByteArray data;
};

class EventArgsDapFlashStatusCnf : public QObject
{
    Q_OBJECT
public:
    // ok starts false and errorCode starts at 0, so an unfilled confirmation reads as a failure
    // with code 0.
    bool ok = false;
    int errorCode = 0;
    QByteArray status;
};

class EventArgsDapExtFlashChipEraseCnf : public QObject
{
    Q_OBJECT
public:
    bool ok = false;
    int errorCode = 0;
};

class EventArgsDapWriteFlashStatusReq : public QObject
{
    Q_OBJECT
public:
    QByteArray status;
};

// Several classes from here on have no fields at all: the class alone, together with the action
// code, identifies the message.
class EventArgsBlpProgressInd : public QObject
{
    Q_OBJECT
public:
};

class EventArgsBlpTransferDownloadAgentCnf : public QObject
{
    Q_OBJECT
public:
};

class EventArgsDapBeginTransactionCnf : public QObject
{
    Q_OBJECT
public:
};

class EventArgsDapDownloadAppCnf : public QObject
{
    Q_OBJECT
public:
};

class EventArgsDapDownloadAssetsCnf : public QObject
{
    Q_OBJECT
public:
};

class EventArgsProgressInc : public QObject
{
    Q_OBJECT
public:
};

// Carries one flag (the major-update notice of action 117). Deliberately without
// a meta-object: receivers tell it apart with dynamic_cast.
class QDeviceBool : public QObject
{
public:
    // Starts false, so an unset flag reads as "no".
    bool value = false;
};
