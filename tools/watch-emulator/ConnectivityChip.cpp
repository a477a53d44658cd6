/*
 * Emulates the connectivity chip's firmware receiver as a state machine driven by tunnel payloads.
 * receive() first checks for the tunnel command. Any other bytes go into the frame reader, which
 * yields complete frames one at a time. Each good frame then passes the fault knobs, then
 * refuses() for the timing and short-packet rules, then handleFrame() for the protocol order
 * hello, start, CRC, data, end. The reply from one call is every acknowledgement produced in it,
 * joined in order. fail() keeps the reason and, once a transfer has begun, switches to Failed,
 * from which a hello or the tunnel command restarts.
 */
#include "ConnectivityChip.h"

#include "FirmwareFaults.h"
#include "FlashModel.h"

#include <QtEndian>

namespace {
// Largest image payload one data packet may carry; a shorter packet is accepted only as the
// image's last one (see refuses()).
constexpr int MaxImageBytesPerPacket = 232;
// Upper bound on the announced image size: 1048576 bytes.
constexpr quint32 MaxImageSize = 1024u * 1024u;

// Callers make sure the payload holds offset + 4 bytes before reading.
quint32 u32At(const QByteArray& b, int offset)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + offset));
}
}

// Milliseconds are widened to qint64 before scaling, so the default 7000 ms becomes 7000000000 ns
// without int overflow.
ConnectivityChip::ConnectivityChip(const FirmwareFaults* faults, int eraseWaitMs, int pacingMs)
    : m_faults(faults)
    , m_eraseWaitNs(qint64(eraseWaitMs) * 1000000)
    , m_pacingNs(qint64(pacingMs) * 1000000)
{
}

QByteArray ConnectivityChip::acknowledgement()
{
    return QByteArray("vela") + QByteArray::fromHex("010505F0");
}

QByteArray ConnectivityChip::tunnelCommand()
{
    return QByteArray::fromHex("F001000909F5");
}

// In Closed and Open no transfer has begun, so only the reason is kept. From Hello on, any error
// moves to Failed, where further packets fail again until a hello or a tunnel command.
void ConnectivityChip::fail(const QString& why)
{
    m_lastError = why;
    if (m_state != Closed && m_state != Open)
        m_state = Failed;
}

QByteArray ConnectivityChip::receive(const QByteArray& bytes, qint64 nowNs)
{
    // Recognised only when one call carries exactly these bytes; split across calls or mixed with
    // other bytes, they go into the frame stream instead.
    if (bytes == tunnelCommand()) {
        // Each attempt opens the tunnel anew: whatever a failed attempt left is dropped.
        ++m_tunnelOpens;
        m_state = Open;
        m_stream.clear();
        m_received.clear();
        // The tunnel is open either way; only the acknowledgement depends on the chipOpenReply
        // knob.
        return m_faults->chipOpenReply ? acknowledgement() : QByteArray();
    }
    // Before the first tunnel command, bytes are counted and dropped, not buffered.
    if (m_state == Closed) {
        ++m_ignoredClosed;
        return QByteArray();
    }
    m_stream.append(bytes);
    QByteArray reply;
    // One call may complete several frames or none; a partial frame stays in m_stream for the next
    // call.
    for (;;) {
        QByteArray payload;
        const VelaFrameReader::Result got = m_stream.next(&payload);
        if (got == VelaFrameReader::NeedMore)
            break;
        // A frame failing its check is counted and skipped without touching the state; parsing
        // goes on with the following bytes.
        if (got == VelaFrameReader::Bad) {
            ++m_framesBad;
            m_lastError = QStringLiteral("frame check failed");
            continue;
        }
        ++m_framesGood;
        // m_framesGood also counts withheld frames, so with chipSilentAfter at 3 frames one to
        // three are handled and every later one is dropped; a negative value turns this off.
        const bool silent = m_faults->chipSilentAfter >= 0 && m_framesGood > m_faults->chipSilentAfter;
        if (silent || m_faults->withholds(QStringLiteral("chip"), m_framesGood)) {
            // As if the frame was lost on its way: the transfer must notice the missing acknowledgement.
            ++m_withheld;
            continue;
        }
        if (refuses(payload, nowNs))
            continue;
        const QByteArray answer = handleFrame(payload, nowNs);
        // Only acknowledged frames move m_lastPacketNs, so refused, withheld or failed packets do
        // not restart the pacing interval.
        if (!answer.isEmpty()) {
            ++m_acks;
            m_lastPacketNs = nowNs;
        }
        reply.append(answer);
    }
    return reply;
}

bool ConnectivityChip::refuses(const QByteArray& payload, qint64 nowNs)
{
    // A hello always starts afresh; everything else must wait for the chip.
    if (payload.size() < 4 || (m_state != Started && m_state != Receiving))
        return false;
    const quint32 command = u32At(payload, 0);
    // m_erasedAtNs is set by the start packet, so both the CRC packet and data packets wait for
    // the erase.
    if (nowNs < m_erasedAtNs) {
        ++m_refusedErasing;
        m_lastError = QStringLiteral("packet during the flash erase");
        return true;
    }
    // Only data (3) and end (4) packets are paced against the last acknowledged packet; with the
    // default 50 ms, a data packet 30 ms after it is refused.
    if ((command == 3 || command == 4) && nowNs - m_lastPacketNs < m_pacingNs) {
        ++m_refusedTooClose;
        m_lastError = QStringLiteral("packet %1 ms after the previous one")
                          .arg(double(nowNs - m_lastPacketNs) / 1e6, 0, 'f', 2);
        return true;
    }
    const int count = payload.size() - 4;
    // With 1000 bytes announced and 928 received, a 72-byte packet reaches exactly 1000 and passes
    // as the last one, while a 100-byte packet at 464 stops at 564 and is refused. Oversized
    // packets are left to handleFrame.
    if (command == 3 && m_state == Receiving && count < MaxImageBytesPerPacket
        && quint64(m_received.size()) + quint64(count) < m_announcedSize) {
        ++m_refusedShort;
        m_lastError = QStringLiteral("short data packet of %1 bytes at %2 of %3")
                          .arg(count)
                          .arg(m_received.size())
                          .arg(m_announcedSize);
        return true;
    }
    return false;
}

QByteArray ConnectivityChip::handleFrame(const QByteArray& payload, qint64 nowNs)
{
    // The one-byte hello is taken in any open state; it drops a partial image and clears the last
    // error.
    if (payload.size() == 1 && quint8(payload.at(0)) == 0xA5) {
        m_state = Hello;
        m_received.clear();
        m_lastError.clear();
        return acknowledgement();
    }
    if (payload.size() < 4) {
        fail(QStringLiteral("short packet"));
        return QByteArray();
    }
    const quint32 command = u32At(payload, 0);
    switch (command) {
    case 2:
        if (m_state != Hello || payload.size() != 8) {
            fail(QStringLiteral("start packet out of place"));
            return QByteArray();
        }
        m_announcedSize = u32At(payload, 4);
        // The size must be a nonzero multiple of 4 no larger than MaxImageSize, so 1002 or 0 fails
        // the transfer.
        if (m_announcedSize == 0 || m_announcedSize % 4 != 0 || m_announcedSize > MaxImageSize) {
            fail(QStringLiteral("bad image size %1").arg(m_announcedSize));
            return QByteArray();
        }
        m_state = Started;
        m_erasedAtNs = nowNs + m_eraseWaitNs;
        return acknowledgement();
    case 1:
        if (m_state != Started || payload.size() != 6) {
            fail(QStringLiteral("CRC packet out of place"));
            return QByteArray();
        }
        m_announcedCrc = qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(payload.constData() + 4));
        m_state = Receiving;
        return acknowledgement();
    case 3: {
        const int count = payload.size() - 4;
        // Unlike a refusal, a data packet over 232 bytes or one that would overrun the announced
        // size fails the transfer.
        if (m_state != Receiving || count > MaxImageBytesPerPacket
            || quint64(m_received.size()) + quint64(count) > m_announcedSize) {
            fail(QStringLiteral("data packet out of place"));
            return QByteArray();
        }
        m_received.append(payload.mid(4));
        return acknowledgement();
    }
    case 4:
        if (m_state != Receiving || payload.size() != 4) {
            fail(QStringLiteral("end packet out of place"));
            return QByteArray();
        }
        // The size is checked before the CRC. m_image is replaced only after both pass, so a
        // failed transfer keeps the previous verified image.
        if (quint32(m_received.size()) != m_announcedSize) {
            fail(QStringLiteral("image has %1 bytes, %2 announced").arg(m_received.size()).arg(m_announcedSize));
            return QByteArray();
        }
        if (firmwareCrc16(m_received) != m_announcedCrc) {
            fail(QStringLiteral("image CRC mismatch"));
            return QByteArray();
        }
        m_image = m_received;
        ++m_completed;
        m_state = Done;
        return acknowledgement();
    default:
        fail(QStringLiteral("unknown command %1").arg(command));
        return QByteArray();
    }
}

void ConnectivityChip::dumpInto(QJsonObject& out) const
{
    // Indexed by m_state, so the order must match the State enum.
    static const char* const names[] = {"closed", "open", "hello", "started", "receiving", "done", "failed"};
    out.insert(QStringLiteral("chipImage"), QString::fromLatin1(m_image.toBase64()));
    QJsonObject chip;
    chip.insert(QStringLiteral("state"), QString::fromLatin1(names[m_state]));
    chip.insert(QStringLiteral("received"), QString::fromLatin1(m_received.toBase64()));
    chip.insert(QStringLiteral("announcedSize"), double(m_announcedSize));
    chip.insert(QStringLiteral("announcedCrc"), int(m_announcedCrc));
    chip.insert(QStringLiteral("tunnelOpens"), m_tunnelOpens);
    chip.insert(QStringLiteral("framesGood"), m_framesGood);
    chip.insert(QStringLiteral("framesBad"), m_framesBad);
    chip.insert(QStringLiteral("acks"), m_acks);
    chip.insert(QStringLiteral("withheld"), m_withheld);
    chip.insert(QStringLiteral("ignoredBeforeOpen"), m_ignoredClosed);
    chip.insert(QStringLiteral("completed"), m_completed);
    chip.insert(QStringLiteral("lastError"), m_lastError);
    chip.insert(QStringLiteral("refusedErasing"), m_refusedErasing);
    chip.insert(QStringLiteral("refusedTooClose"), m_refusedTooClose);
    chip.insert(QStringLiteral("refusedShort"), m_refusedShort);
    // Reported in whole milliseconds by integer division.
    chip.insert(QStringLiteral("eraseWaitMs"), double(m_eraseWaitNs / 1000000));
    chip.insert(QStringLiteral("pacingMs"), double(m_pacingNs / 1000000));
    out.insert(QStringLiteral("chip"), chip);
}
