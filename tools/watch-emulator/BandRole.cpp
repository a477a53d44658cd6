// The fitness band (`--mode band`): a Vela or a VelaX, in its application or
// in its transfer bootloader. See README.md, "Band role".
//
// The application listens at 9600 baud and speaks band frames (F0, u16 length,
// payload, XOR, end byte F0; F5 is taken too). The bootloader listens at 38400
// baud and speaks "vela" transfer frames. Bytes that arrive while the program's
// end of the line is set to another speed are what a real UART would make
// garbage of: they are dropped and logged, so a missing speed change shows up
// as a band that never answers.

#include "ConnectivityChip.h"
#include "DeadlineTimer.h"
#include "EmulatorCore.h"
#include "Faults.h"
#include "FirmwareFaults.h"
#include "Role.h"
#include "VelaFrameReader.h"

#include <QJsonArray>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const KnobRegistration repeatReplyKnob(QStringLiteral("band-repeat-reply"));
const KnobRegistration stayKnob(QStringLiteral("band-stay-in-application"));

constexpr int ApplicationSpeed = 9600;
constexpr int BootloaderSpeed = 38400;
// A length field above this marks a false start: the reader drops the leading F0 and searches
// again rather than waiting for that many bytes.
constexpr int MaxBandPayload = 247;
constexpr int MaxLogEntries = 4000;
// 100 ms in nanoseconds; wrong-speed chunks that arrive closer together than this are merged into
// one log entry.
constexpr qint64 BurstNs = 100 * 1000000;
constexpr unsigned char FrameByte = 0xF0;
constexpr unsigned char AltEndByte = 0xF5;

// Frame layout: F0, payload length low byte then high byte, the payload, the XOR of all payload
// bytes, and F0 as the end byte; e.g. payload CA FF gives F0 02 00 CA FF 35 F0.
QByteArray bandFrame(const QByteArray& payload)
{
    QByteArray out;
    out.append(char(FrameByte));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    out.append(payload);
    char x = 0;
    for (const char c : payload)
        x ^= c;
    out.append(x);
    out.append(char(FrameByte));
    return out;
}

class BandRole : public Role
{
public:
    // A model or band mode that is not one of the two accepted values ends the process with exit
    // code 2. In bootloader mode the band is already in its transfer bootloader before any byte
    // arrives.
    explicit BandRole(EmulatorCore& core)
        : Role(core)
        , m_faults(FirmwareFaults::fromKnobs(core.faults().other))
        // The band's bootloader erases nothing after the start packet: no erase wait.
        , m_chip(&m_faults, 0)
    {
        const auto& extra = core.options().extra;
        m_model = extra.value(QStringLiteral("band-model"), QStringLiteral("Vela"));
        if (m_model != QLatin1String("Vela") && m_model != QLatin1String("VelaX")) {
            std::fprintf(stderr, "watch-emulator: --band-model must be Vela or VelaX\n");
            std::exit(2);
        }
        m_identity = extra.value(QStringLiteral("band-identity"), QStringLiteral("VelaX,1.2,A123"));
        m_bootloaderName = extra.value(QStringLiteral("band-bootloader-name"), m_model);
        const QString mode = extra.value(QStringLiteral("band-mode"), QStringLiteral("application"));
        if (mode != QLatin1String("application") && mode != QLatin1String("bootloader")) {
            std::fprintf(stderr, "watch-emulator: --band-mode must be application or bootloader\n");
            std::exit(2);
        }
        const auto& knobs = core.faults().other;
        // With the knob absent m_repeatMs stays -1, meaning no repeat; given with no value it
        // means 100 ms, and given with a value it must parse as a non-negative integer or the
        // process exits with code 2.
        if (knobs.contains(QStringLiteral("band-repeat-reply"))) {
            const QString ms = knobs.value(QStringLiteral("band-repeat-reply"));
            m_repeatMs = 100;
            if (!ms.isEmpty()) {
                bool ok = false;
                m_repeatMs = ms.toInt(&ok);
                if (!ok || m_repeatMs < 0) {
                    std::fprintf(stderr, "watch-emulator: band-repeat-reply takes milliseconds\n");
                    std::exit(2);
                }
            }
        }
        // With this knob the enter-bootloader command is still counted and logged, but the band
        // stays in its application.
        m_stayInApplication = knobs.contains(QStringLiteral("band-stay-in-application"));
        if (mode == QLatin1String("bootloader"))
            enterBootloader();
    }

    QString name() const override { return QStringLiteral("band"); }
    // Raw input means all bytes come through onBytes, which does its own framing, so onPayload is
    // left empty.
    bool takesRawInput() const override { return true; }
    void onPayload(const QByteArray&) override {}

    void onBytes(const QByteArray& bytes) override
    {
        // The expected speed follows the current state: after entering the bootloader, bytes sent
        // at 9600 are dropped, and so are bytes sent at 38400 to the application.
        const int speed = lineSpeed();
        const int expected = m_bootloader ? BootloaderSpeed : ApplicationSpeed;
        if (speed != expected) {
            m_wrongSpeedBytes += bytes.size();
            ++m_wrongSpeedChunks;
            logWrongSpeed(speed, bytes.size());
            // Garbage to this receiver: nothing half received survives it.
            m_bandStream.clear();
            m_transferStream.clear();
            return;
        }
        if (m_bootloader)
            takeTransferBytes(bytes, speed);
        else
            takeBandBytes(bytes, speed);
    }

    QJsonObject dump() const override
    {
        QJsonObject counters{
            {QStringLiteral("probes"), m_probes},
            {QStringLiteral("rawProbes"), m_rawProbes},
            {QStringLiteral("enterBootloader"), m_enterBootloader},
            {QStringLiteral("transferFrames"), m_transferFrames},
            {QStringLiteral("badFrames"), m_badFrames},
            {QStringLiteral("unknown"), m_unknown},
            {QStringLiteral("wrongSpeedChunks"), m_wrongSpeedChunks},
            {QStringLiteral("wrongSpeedBytes"), m_wrongSpeedBytes},
            {QStringLiteral("answers"), m_answers},
            {QStringLiteral("completed"), m_chip.completed()},
        };
        QJsonObject out{
            {QStringLiteral("model"), m_model},
            {QStringLiteral("mode"), m_bootloader ? QStringLiteral("bootloader") : QStringLiteral("application")},
            {QStringLiteral("counters"), counters},
            {QStringLiteral("log"), m_log},
            {QStringLiteral("image"), QString::fromLatin1(m_chip.image().toBase64())},
        };
        // The chip writes its state under a "chip" key; only that value is kept, and it appears in
        // the dump as "transfer".
        QJsonObject chip;
        m_chip.dumpInto(chip);
        out.insert(QStringLiteral("transfer"), chip.value(QStringLiteral("chip")));
        return out;
    }

private:
    void log(const QString& event, int speed, const QJsonObject& more = {})
    {
        // After MaxLogEntries events nothing more is logged, but the counters keep counting.
        if (m_log.size() >= MaxLogEntries)
            return;
        QJsonObject entry = more;
        entry.insert(QStringLiteral("event"), event);
        entry.insert(QStringLiteral("speed"), speed);
        m_log.append(entry);
    }

    // One entry per burst: a write the program made may reach us in pieces.
    void logWrongSpeed(int speed, int bytes)
    {
        const qint64 now = DeadlineTimer::nowNs();
        // The time of each chunk is stored, so a burst is measured from the previous chunk rather
        // than from its first. Chunks of 10 and 6 bytes at the same wrong speed 20 ms apart become
        // a single entry with 16 bytes; a different speed, or any other event logged in between,
        // starts a new entry.
        const bool sameBurst = !m_log.isEmpty() && now - m_lastWrongSpeedNs < BurstNs;
        m_lastWrongSpeedNs = now;
        if (sameBurst) {
            QJsonObject last = m_log.last().toObject();
            if (last.value(QStringLiteral("event")).toString() == QLatin1String("wrong-speed")
                && last.value(QStringLiteral("speed")).toInt() == speed) {
                last.insert(QStringLiteral("bytes"), last.value(QStringLiteral("bytes")).toInt() + bytes);
                m_log[m_log.size() - 1] = last;
                return;
            }
        }
        log(QStringLiteral("wrong-speed"), speed, {{QStringLiteral("bytes"), bytes}});
    }

    // Both byte streams are cleared so that nothing half received in one protocol is read as the
    // other.
    void enterBootloader()
    {
        m_bootloader = true;
        m_bandStream.clear();
        m_transferStream.clear();
        // The bootloader's receiver is the transfer receiver of the watches' chip.
        m_chip.receive(ConnectivityChip::tunnelCommand(), DeadlineTimer::nowNs());
    }

    // An answer to a probe, with the silence and repeat knobs.
    void answer(const QString& key, const QByteArray& bytes)
    {
        // When the silence faults take this key, nothing is sent and no answer is counted; only
        // the silent event is logged.
        if (Faults::take(core().faults().silence, key)) {
            log(QStringLiteral("silent"), lineSpeed(), {{QStringLiteral("request"), key}});
            return;
        }
        ++m_answers;
        sendRaw(bytes);
        // The same bytes go out a second time after m_repeatMs, and that copy is counted as an
        // answer too; with 0 it goes out on the next pass of the event loop.
        if (m_repeatMs >= 0) {
            QTimer::singleShot(m_repeatMs, Qt::PreciseTimer, [this, bytes] {
                ++m_answers;
                sendRaw(bytes);
            });
        }
    }

    // ---- Application: band frames --------------------------------------------

    void takeBandBytes(const QByteArray& bytes, int speed)
    {
        m_bandStream.append(bytes);
        for (;;) {
            // Resynchronises on the next F0; bytes before it are discarded, and a buffer holding
            // no F0 at all is discarded entirely.
            const int start = m_bandStream.indexOf(char(FrameByte));
            if (start < 0) {
                m_bandStream.clear();
                return;
            }
            m_bandStream.remove(0, start);
            if (m_bandStream.size() < 3)
                return;
            // The length is little-endian; a whole frame takes n + 5 bytes: the start byte, two
            // length bytes, the payload, the XOR byte and the end byte.
            const int n = quint8(m_bandStream.at(1)) | (quint8(m_bandStream.at(2)) << 8);
            // Only the leading F0 is dropped, so an F0 inside the rejected bytes can still start
            // the next frame.
            if (n > MaxBandPayload) {
                ++m_badFrames;
                m_bandStream.remove(0, 1);
                continue;
            }
            if (m_bandStream.size() < n + 5)
                return;
            const QByteArray payload = m_bandStream.mid(3, n);
            char x = 0;
            for (const char c : payload)
                x ^= c;
            const auto end = quint8(m_bandStream.at(n + 4));
            // The end byte may be F0 or F5. A wrong XOR or end byte drops one byte and rescans, in
            // the same way as an oversized length.
            if (m_bandStream.at(n + 3) != x || (end != FrameByte && end != AltEndByte)) {
                ++m_badFrames;
                m_bandStream.remove(0, 1);
                continue;
            }
            m_bandStream.remove(0, n + 5);
            onCommand(payload, speed);
            // A command can switch the band to its bootloader in the middle of a chunk; the bytes
            // that follow it go to the transfer reader at the same speed rather than being parsed
            // as band frames.
            if (m_bootloader) {
                // Whatever followed the command is for the bootloader.
                const QByteArray rest = m_bandStream;
                m_bandStream.clear();
                if (!rest.isEmpty())
                    takeTransferBytes(rest, speed);
                return;
            }
        }
    }

    void onCommand(const QByteArray& payload, int speed)
    {
        if (payload == QByteArray::fromHex("CAFF")) {
            ++m_probes;
            log(QStringLiteral("probe"), speed);
            // A Vela answers with a fixed frame. A VelaX answers with its identity text behind a
            // one-byte length, which keeps only the low 8 bits of the text's size.
            if (m_model == QLatin1String("Vela")) {
                answer(QStringLiteral("band-probe"), bandFrame(QByteArray::fromHex("F001")));
            } else {
                const QByteArray text = m_identity.toLatin1();
                answer(QStringLiteral("band-probe"),
                       bandFrame(QByteArray::fromHex("1116") + char(text.size() & 0xFF) + text));
            }
        } else if (payload == QByteArray::fromHex("15FF")) {
            ++m_enterBootloader;
            log(QStringLiteral("enter-bootloader"), speed);
            if (!m_stayInApplication) {
                core().logLine(QStringLiteral("band bootloader started"));
                enterBootloader();
            }
        } else {
            ++m_unknown;
            log(QStringLiteral("unknown"), speed, {{QStringLiteral("payload"), QString::fromLatin1(payload.toHex())}});
        }
    }

    // ---- Bootloader: transfer frames -----------------------------------------

    void takeTransferBytes(const QByteArray& bytes, int speed)
    {
        m_transferStream.append(bytes);
        for (;;) {
            QByteArray payload;
            QByteArray frame;
            // NeedMore waits for the next chunk; Bad is counted and the loop reads on, the reader
            // being left to skip past the damaged bytes.
            const VelaFrameReader::Result got = m_transferStream.next(&payload, &frame);
            if (got == VelaFrameReader::NeedMore)
                return;
            if (got == VelaFrameReader::Bad) {
                ++m_badFrames;
                continue;
            }
            // The raw probe is caught before the chip sees it, so it is neither counted as a
            // transfer frame nor able to change the chip's state.
            if (frame == rawProbe()) {
                ++m_rawProbes;
                log(QStringLiteral("raw-probe"), speed);
                answerRawProbe();
                continue;
            }
            ++m_transferFrames;
            log(QStringLiteral("transfer-frame"), speed, {{QStringLiteral("length"), payload.size()}});
            // The end of an upload shows up only as an increase in the chip's completed count; the
            // band then goes back to its application and discards any transfer bytes left over.
            const int completedBefore = m_chip.completed();
            const QByteArray reply = m_chip.receive(frame, DeadlineTimer::nowNs());
            if (!reply.isEmpty())
                sendRaw(reply);
            if (m_chip.completed() > completedBefore) {
                // The new firmware runs: the band is back in its application.
                core().logLine(QStringLiteral("band image %1 bytes").arg(m_chip.image().size()));
                m_bootloader = false;
                m_transferStream.clear();
                return;
            }
        }
    }

    static QByteArray rawProbe() { return QByteArray("vela") + QByteArray::fromHex("02000000CA00CAF0"); }

    // A Vela answers with the chip's plain acknowledgement. A VelaX answers with a band frame in
    // which the length byte gives the unpadded name size; e.g. the name VX gives 90 81 01 02 02 V
    // X 00 00.
    void answerRawProbe()
    {
        if (m_model == QLatin1String("Vela")) {
            answer(QStringLiteral("band-raw-probe"), ConnectivityChip::acknowledgement());
            return;
        }
        QByteArray name = m_bootloaderName.toLatin1();
        const int n = name.size();
        // At least 9 bytes in all: the name is padded with zeros to 4.
        while (name.size() < 4)
            name.append('\0');
        answer(QStringLiteral("band-raw-probe"), bandFrame(QByteArray::fromHex("90810102") + char(n) + name));
    }

    // m_faults is declared before m_chip so that it is already built when the chip is given its
    // address in the constructor.
    FirmwareFaults m_faults;
    ConnectivityChip m_chip;
    QString m_model;
    QString m_identity;
    QString m_bootloaderName;
    bool m_bootloader = false;
    bool m_stayInApplication = false;
    // -1: answers are not repeated; set only by the band-repeat-reply knob.
    int m_repeatMs = -1;
    qint64 m_lastWrongSpeedNs = 0;
    QByteArray m_bandStream;
    VelaFrameReader m_transferStream;
    QJsonArray m_log;
    int m_probes = 0;
    int m_rawProbes = 0;
    int m_enterBootloader = 0;
    int m_transferFrames = 0;
    int m_badFrames = 0;
    int m_unknown = 0;
    int m_wrongSpeedChunks = 0;
    int m_wrongSpeedBytes = 0;
    int m_answers = 0;
};

// Makes the role available under the name "band", creating a new BandRole on the given core.
const RoleRegistration registration(QStringLiteral("band"),
                                    [](EmulatorCore& core) { return std::make_unique<BandRole>(core); });

} // namespace
