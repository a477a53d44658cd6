#pragma once
#include "SysModBase.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

class QFile;

// Bootloader protocol (module 7): asks the watch's bootloader for its model
// name, and writes the download agent into the watch's RAM from 0x20002000 on
// and starts it there. One request is in flight at a time; t501 waits for
// each answer.
class SysModBlp : public SysModBase
{
    Q_OBJECT
public:
    enum State {
        StateIdle = 1,
        StateStarted = 2,
        StateAgentInfo = 6,
        StateQuery = 7,
        StateWriting = 8,
        StateRunning = 9,
    };

    static constexpr quint32 AgentLoadAddress = 0x20002000;
    static constexpr int HeaderSize = 9;

    SysModBlp();
    ~SysModBlp() override;

    void handleEvent(int target, int message, QObject* args);
    // Back to idle; t501 stops and the agent image is released.
    void stop();

    QString filePath;
    int state = StateIdle;
    QByteArray blockBuffer;
    QFile* imageFile = nullptr;
    QTimer t501;
    int blockLength = -1;
    int blockAddress = -1;
    // The model name the bootloader gave in its answer to the last agent
    // transfer's info request: the watch the agent went to. A reset keeps it;
    // the driver clears it when an update begins.
    QString agentTargetName;
    // The name the running agent transfer's info answer must give (empty: any).
    QString expectedTargetName;

private Q_SLOTS:
    void _t501WaitForPeerAckTimer_onExpiryGenericHandler();

private:
    void start();
    void queryInfo();
    void transferDownloadAgent(QObject* args);
    void receive(QObject* args);
    void handleResponse(const QByteArray& payload);
    void sendNextBlock();
    void sendPayload(const QByteArray& payload);
    void raise(int code, const QString& text);
    void closeImage();
    void wrongState();
};
