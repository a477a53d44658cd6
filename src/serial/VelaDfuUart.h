#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class DfuPacketBuilder;
class IntelHexInputStream;

// Sends one firmware image, read from an Intel HEX file, to a bootloader that
// speaks the "vela" transfer frames: hello, start (size), CRC, data packets of
// up to 232 image bytes, end; each one acknowledged before the next goes out.
// Frames leave as (18, 13); the bytes that come back are given to
// handleUartData. One object serves one attempt and reports exactly one result
// (18, 0); after it the object is finished and ignores everything.
class VelaDfuUart : public QObject
{
    Q_OBJECT
public:
    enum State {
        StateIdle = 1,
        StateHelloSent = 2,
        StateStartSent = 3,
        StateDataSent = 4,
        StateLastDataSent = 5,
        StateEndSent = 6,
        StateFinished = 7,
    };

    static constexpr int FrameBufferSize = 246;
    static constexpr int PayloadOffset = 8;
    static constexpr int MaxPayload = FrameBufferSize - 10;

    explicit VelaDfuUart(bool waitForErase);
    ~VelaDfuUart() override;

    void startTransfer(const QString& hexPath);
    void handleUartData(int source, int message, QObject* args);

    int frame(int n);
    void sendToUart(const QByteArray& buffer, int length);

    int state = StateIdle;
    IntelHexInputStream* hexStream = nullptr;
    DfuPacketBuilder* packetBuilder = nullptr;
    QByteArray frameBuffer;
    QByteArray ackPattern;
    int frameLength = 0;
    QTimer t702Timer;
    QTimer eraseWaitTimer;
    QTimer pacingTimer;
    int maxRetries = 1;
    int retries = 0;
    int matchPosition = 0;
    bool waitForErase = false;

Q_SIGNALS:
    void transferData(int target, int message, QObject* args);

private Q_SLOTS:
    void _t702WaitForPeerAckTimer_onExpiryGenericHandler();
    void _startDataPacketSentWaitForEraseCompleteTimer_onExpiryHandler();
    void _sleepDuraingTransferring_Handler();

private:
    void onAcknowledged();
    void sendCrcPacket();
    void finish(bool ok);
};
