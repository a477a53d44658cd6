#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class FirmwareFaults;

// The connectivity (Bluetooth) chip behind the download agent's tunnel. The tunnel command (a small
// frame carrying 09) switches it into its firmware receiver; from then on it takes "vela" frames:
// hello, start (size), CRC, data packets and end, acknowledging each good one with the fixed
// 8-byte acknowledgement. It has no negative answer: anything wrong is met with silence.
class ConnectivityChip
{
public:
    explicit ConnectivityChip(const FirmwareFaults* faults);

    // One tunnel payload (the bytes after A8); returns what the chip sends back (empty: nothing).
    QByteArray receive(const QByteArray& bytes);

    // {"chipImage": base64 of the last verified image, "chip": {state, counters, image in progress}}
    void dumpInto(QJsonObject& out) const;

    QByteArray image() const { return m_image; }
    int completed() const { return m_completed; }

    static QByteArray acknowledgement();
    static QByteArray tunnelCommand();

private:
    enum State { Closed, Open, Hello, Started, Receiving, Done, Failed };
    QByteArray handleFrame(const QByteArray& payload);
    void fail(const QString& why);

    const FirmwareFaults* m_faults;
    State m_state = Closed;
    QByteArray m_stream;          // bytes not yet parsed into a frame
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
