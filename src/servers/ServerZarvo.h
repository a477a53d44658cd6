#pragma once
#include "BaseServer.h"

// Client of the version service: firmware and program version questions and
// the downloads of the packages they name. The per-model subclasses differ
// only in the path of the firmware question.
class ServerZarvo : public BaseServer
{
    Q_OBJECT
public:
    ServerZarvo();
    ~ServerZarvo() override;

protected:
    void handleHttpResponse(EventArgsHttpResponse* response) override;
    void handleHttpResponseInfo(EventArgsHttpResponseInfo* info) override;

public:
    virtual void checkFirmwareVersion(QString version, QString lang);
    void checkAppVersion(QString version, QString lang);
    void checkProductFirmwareVersion(QString product, QString version, QString lang);
    void downloadFirmware(QString url);
    void downloadAppUpdate(QString url);
    void downloadVelaFirmware(QString url);
    void downloadVelaXFirmware(QString url);
    void downloadBrio2Firmware(QString url);

protected:
    // GET base + path (which ends in "?version=") with version and lang as
    // percent-encoded query values.
    void startQuery(const QString& pathWithQuery, const QString& version, const QString& lang, int id);
    void startDownload(const QString& url, const QString& targetPath, int id);
    void logCreated(const char* className);
    // The firmware question of the model whose version client is className.
    void checkModelFirmwareVersion(const char* className, const QString& version, const QString& lang);
};
