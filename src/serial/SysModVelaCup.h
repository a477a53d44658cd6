#pragma once
#include "SysModBase.h"

#include <QByteArray>

class EventArgsCupDataReq;
class EventArgsUartDataInd;

// Frame layer of the bands: F0, u16 length, payload, XOR, F0 (F5 also accepted
// on receipt), plus the fixed 8-byte replies of the band's transfer bootloader.
class SysModVelaCup : public SysModBase
{
    Q_OBJECT
public:
    static constexpr int MaxPayload = 247;

    SysModVelaCup();

    void handleEvent(int target, int message, QObject* args);
    void sendFrame(const EventArgsCupDataReq* req);
    void receiveBytes(const EventArgsUartDataInd* ind);

    int target = 19;
    int lowerTarget = 1;
    int rxState = 1;
    QByteArray rxBuffer;
    int rxCount = 0;
    int rxLength = 0;

private:
    void resetReceiver();
};
