#pragma once
#include "SysModBase.h"
#include "TimingProfile.h"

#include <QByteArray>
#include <QTimer>

class QFile;

// Download-agent protocol (module 8): begins a transaction with the agent the
// bootloader started, writes external-flash images (erasing each 4 KB sector
// before it is first written) and the application image, tunnels bytes to the
// connectivity chip and carries the flash status and chip-erase commands.
// Stop and wait: t502 watches every request that expects an answer.
class SysModDap : public SysModBase
{
    Q_OBJECT
public:
    enum State {
        StateIdle = 1,
        StateStarted = 2,
        StateReady = 7,
        StateReadFlashStatus = 8,
        StateWriteFlashStatus = 9,
        StateChipErase = 10,
        StateWritingExtFlash = 12,
        StateErasingSector = 13,
        StateWritingApp = 14,
        StateAppStarted = 15,
    };

    static constexpr int BlockBufferSize = 247;
    static constexpr int ExtFlashHeaderSize = 11;
    static constexpr int AppHeaderSize = 9;
    static constexpr int MaxTunnelBytes = BlockBufferSize - 1;
    static constexpr int SectorSize = 4096;
    static constexpr int MaxSends = 5;

    SysModDap();
    ~SysModDap() override;

    void handleEvent(int target, int message, QObject* args);
    // Back to idle; t502 stops and an open assets log is closed.
    void reset();

    // The CRC of the agent's blocks and images (CRC-16/CCITT-FALSE).
    static quint16 crc16(const char* data, int length, quint16 crc);

    int state = StateIdle;
    QByteArray commandBuffer;
    QFile* assetsFile = nullptr;
    QByteArray blockBuffer;
    QFile* appFile = nullptr;
    QTimer _t502WaitForPeerAckTimer;
    int appSize = -1;
    int appCrc = -1;
    int romStartAddress = -1;
    int blockLength = -1;
    // Flash addresses are unsigned 32-bit: images above 2 GiB are addressed and erased like any other.
    quint32 writeAddress = 0xFFFFFFFFu;
    // Index of the last sector erased in this external-flash download; -1 for none yet.
    qint64 lastErasedSector = -1;
    int resendCount = 0;
    // The pause the agent needs before a download or tunnel request, in ms.
    int requestPauseMs = TimingProfile::current().dapRequestPause;

private Q_SLOTS:
    void _t502WaitForPeerAckTimer_onExpiryGenericHandler();

private:
    void receive(QObject* args);
    void handleResponse(const QByteArray& payload);
    void sendBeginTransaction();
    void downloadAssets(QObject* args);
    void sendNextExtFlashChunk();
    void eraseOrWriteBlock();
    void writeExtFlashBlock();
    void extFlashBlockAccepted();
    void extFlashBlockRejected(int peerCode);
    void downloadApp(QObject* args);
    void sendNextAppBlock();
    void sendTunnelData(QObject* args);
    void sendCommand(const QByteArray& command);
    void sendPayload(const QByteArray& payload);
    void sendEvent(int target, int message, QObject* args);
    void fail(int code, const QString& text, int nextState);
    void closeAssetsLog();
    bool fileCrc16(QFile* file, quint16* crc);
    void logError(const QString& text);
    void pauseBeforeRequest() const;

    bool assetsLogOpen = false;
};
