#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "VelaFrameReader.h"

class FirmwareFaults;

// The connectivity (Bluetooth) chip behind the download agent's tunnel. The tunnel command (a small
// frame carrying 09) switches it into its firmware receiver; from then on it takes "vela" frames:
// hello, start (size), CRC, data packets and end, acknowledging each good one with the fixed
// 8-byte acknowledgement. It has no negative answer: anything wrong is met with silence.
//
// Like a real chip it is busy erasing its flash for a while after it acknowledged the start packet,
// and it needs a pause between packets: a packet during the erase, a data or end packet closer
// to the previous packet than the pacing, and a short data packet before the image's last bytes
// are all refused (no acknowledgement) and counted.
class ConnectivityChip
{
public:
    static constexpr int DefaultEraseWaitMs = 7000;
    static constexpr int DefaultPacingMs = 50;

    ConnectivityChip(const FirmwareFaults* faults, int eraseWaitMs = DefaultEraseWaitMs,
                     int pacingMs = DefaultPacingMs);

    // One tunnel payload (the bytes after A8), arrived at nowNs (CLOCK_MONOTONIC); returns what the
    // chip sends back (empty: nothing).
    QByteArray receive(const QByteArray& bytes, qint64 nowNs);

    // {"chipImage": base64 of the last verified image, "chip": {state, counters, image in progress}}
    void dumpInto(QJsonObject& out) const;

    QByteArray image() const { return m_image; }
    int completed() const { return m_completed; }

    static QByteArray acknowledgement();
    static QByteArray tunnelCommand();

private:
    enum State { Closed, Open, Hello, Started, Receiving, Done, Failed };
    QByteArray handleFrame(const QByteArray& payload, qint64 nowNs);
    // True when the chip is not ready for this packet (counted; the packet is dropped).
    bool refuses(const QByteArray& payload, qint64 nowNs);
    void fail(const QString& why);

    const FirmwareFaults* m_faults;
    qint64 m_eraseWaitNs;
    qint64 m_pacingNs;
    qint64 m_erasedAtNs = 0;      // when the erase that follows the start packet is over
    qint64 m_lastPacketNs = 0;    // when the last acknowledged packet arrived
    int m_refusedErasing = 0;
    int m_refusedTooClose = 0;
    int m_refusedShort = 0;
    State m_state = Closed;
    VelaFrameReader m_stream;     // bytes not yet parsed into a frame
    quint32 m_announcedSize = 0;
    quint16 m_announcedCrc = 0;
    QByteArray m_received;        // image of the running transfer
    QByteArray m_image;           // image of the last transfer that passed its size and CRC check
    int m_framesGood = 0;         // frames that passed the frame checks (counted for the fault knobs)
    int m_framesBad = 0;
    int m_acks = 0;
    int m_withheld = 0;
    int m_tunnelOpens = 0;
    int m_ignoredClosed = 0;
    int m_completed = 0;
    QString m_lastError;
};
