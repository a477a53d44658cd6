#pragma once
#include "BaseServer.h"

// Downloads the extended-ephemeris (EPO) file of the watches from the resource service.
class ServerResource : public BaseServer
{
    Q_OBJECT
public:
    ServerResource();
    ~ServerResource() override;

    void downloadEpo();

protected:
    void handleHttpResponse(EventArgsHttpResponse* response) override;
    void handleHttpResponseInfo(EventArgsHttpResponseInfo* info) override;
};
