/*
 * Connects one UartManager to the module bus. Every chunk the manager reads is wrapped in an
 * EventArgsUartDataInd and emitted to target, and each MsgUartDataReq this module handles is
 * written to the port; other messages are ignored.
 */
#include "SysModUart.h"

#include "EventArgs.h"
#include "Log.h"
#include "MessageEnum.h"
#include "UartManager.h"

#include <memory>

SysModUart::SysModUart(UartManager* uartManager)
    : uartManager(uartManager)
{
    connect(uartManager, &UartManager::transferData, this, &SysModUart::transferFromUart);
}

SysModUart::~SysModUart()
{
    // Disconnecting dereferences uartManager, so the manager must still exist when this module is
    // destroyed.
    disconnect(uartManager, &UartManager::transferData, this, &SysModUart::transferFromUart);
}

void SysModUart::handleEvent(int, int message, QObject* args)
{
    if (message == MessageEnum::MsgUartDataReq)
        writeToUart(args);
}

void SysModUart::transferFromUart(QByteArray data, int)
{
    // The args are deleted when this method returns, so receivers must use them during the emit
    // and not keep the pointer.
    std::unique_ptr<EventArgsUartDataInd> ind(new EventArgsUartDataInd());
    ind->data = data;
    Q_EMIT transferData(target, MessageEnum::MsgUartDataInd, ind.get());
}

void SysModUart::writeToUart(QObject* args)
{
    // Null args, or args of another type, fail the cast and are logged and dropped instead of
    // written.
    auto* req = qobject_cast<EventArgsUartDataReq*>(args);
    if (!req) {
        Log::error(QStringLiteral("SysModUart: message 13 without its data dropped."));
        return;
    }
    uartManager->write(req->data);
}
