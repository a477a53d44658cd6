/*
 * Emulates the download agent that answers after the bootloader hands over. onPayload dispatches
 * on the first payload byte: it counts AA and AB without answering, passes A8 tunnel data to the
 * connectivity chip, and handles the A4 reboot and 12 restart by switching role; the flash
 * commands go through admit, which applies the fault knobs, and then through handle, which checks
 * length, CRC and an open transaction before calling the flash model. Every answer goes out
 * through core().reply, keyed by request. m_transaction (set by AC) gates erases and external
 * writes, and m_romStarted (set only by an accepted A7, cleared by A6 and by each activation)
 * gates A4. dump writes the images to files and reports flash, chip, status and counters.
 */
#include "DownloadAgentRole.h"

#include "EmulatorCore.h"
#include "WatchModel.h"

#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include <cstdio>

namespace {

// Makes the role creatable by the name "agent" through the core's role factory.
RoleRegistration registration(QStringLiteral("agent"),
                              [](EmulatorCore& core) { return std::make_unique<DownloadAgentRole>(core); });

constexpr char Ready = char(0xB1);
constexpr char Response = char(0xB0);
constexpr char Begin = char(0xAC);
constexpr char CommandAA = char(0xAA);
constexpr char CommandAB = char(0xAB);
constexpr char FlashStatus = char(0xAE);
constexpr char ChipErase = char(0xAF);
constexpr char SectorErase = char(0xA9);
constexpr char ExtWrite = char(0xAD);
constexpr char AppHeader = char(0xA6);
constexpr char AppWrite = char(0xA2);
constexpr char RomStart = char(0xA7);
constexpr char Reboot = char(0xA4);
constexpr char Tunnel = char(0xA8);
constexpr char EnterBootloader = char(0x12);
// Largest data lengths accepted in one AD and one A2 request; longer ones answer BadLength.
constexpr int MaxExtBlock = 236;
constexpr int MaxAppBlock = 238;

// Little-endian: the loop starts at the highest byte, so bytes 01 02 03 04 give 0x04030201. The
// caller's size checks guarantee the four bytes exist.
quint32 u32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

// Little-endian too: bytes 34 12 give 0x1234.
quint16 u16At(const QByteArray& b, int at)
{
    return quint16(static_cast<unsigned char>(b.at(at)) | (static_cast<unsigned char>(b.at(at + 1)) << 8));
}

// The command byte as unsigned uppercase hex, e.g. 0xAC gives "agent-AC" and 0x12 gives
// "agent-12"; the key under which requests are counted and faults are looked up.
QString keyOf(char command)
{
    return QStringLiteral("agent-") + QString::number(static_cast<unsigned char>(command), 16).toUpper();
}

} // namespace

// Fault knobs come from the core's "other" set. The chip's erase wait and pacing come from
// millisecond options, and optionMs exits the process on a value that is not a non-negative
// integer.
DownloadAgentRole::DownloadAgentRole(EmulatorCore& core)
    : Role(core)
    , m_faults(FirmwareFaults::fromKnobs(core.faults().other))
    , m_chip(&m_faults, core.optionMs(QStringLiteral("chip-erase-wait"), ConnectivityChip::DefaultEraseWaitMs),
             core.optionMs(QStringLiteral("chip-pacing"), ConnectivityChip::DefaultPacingMs))
{
}

void DownloadAgentRole::onActivated()
{
    // A freshly started agent: no transaction yet, nothing started.
    m_transaction = false;
    // A4 needs a fresh accepted A7 after every start.
    m_romStarted = false;
    ++m_counters[QStringLiteral("starts")];
    core().logLine(QStringLiteral("agent started"));
    // Started as the process's first role (--mode agent) nobody listens yet: no ready byte, as the
    // bootloader does at process start.
    if (m_faults.agentNoReady || (m_counters.value(QStringLiteral("starts")) == 1 && core().options().mode == name()))
        return;
    // The start number is captured so that a delayed ready byte from an earlier activation is
    // dropped.
    const int start = m_counters.value(QStringLiteral("starts"));
    auto sendReady = [this, start] {
        // Only for the start that scheduled it, and only while the agent still runs.
        if (start != m_counters.value(QStringLiteral("starts")) || core().activeRole() != this)
            return;
        ++m_counters[QStringLiteral("readySent")];
        sendPayload(QByteArray(1, Ready));
    };
    // With no configured lateness the ready byte goes out at once; otherwise the timer's context
    // is the core, so it dies with it.
    if (m_faults.lateAgentReadyMs == 0)
        sendReady();
    else
        QTimer::singleShot(m_faults.lateAgentReadyMs, &core(), sendReady);
}

// n counts this request too, so the fault checks see 1 for the first request of a key. A withheld
// request still reaches core().reply with no payloads, which counts it there but sends nothing.
bool DownloadAgentRole::admit(const QString& key, char command)
{
    const int n = ++m_requests[key];
    if (m_faults.withholds(key, n)) {
        ++m_counters[QStringLiteral("withheld")];
        reply(key, {});
        return false;
    }
    if (m_faults.rejects(key, n)) {
        answer(key, command, FlashModel::Injected);
        return false;
    }
    return true;
}

// B0, command, then 01 (accepted) or 02 01 code (rejected, kind 1: an error code).
void DownloadAgentRole::answer(const QString& key, char command, int code)
{
    // Accepted AC gives B0 AC 01; a rejection with code c gives B0 AC 02 01 c, the code cut to one
    // byte.
    QByteArray out;
    out.append(Response).append(command);
    if (code == FlashModel::Ok) {
        out.append(char(1));
    } else {
        ++m_counters[QStringLiteral("rejected")];
        out.append(char(2)).append(char(1)).append(char(code));
    }
    reply(key, {out});
}

void DownloadAgentRole::onPayload(const QByteArray& payload)
{
    if (payload.isEmpty()) {
        ++m_counters[QStringLiteral("ignored")];
        return;
    }
    const char command = payload.at(0);
    switch (command) {
    // Counting at the core also lets an unplug-at fault fire on these requests.
    case CommandAA:
    case CommandAB:
        // Carried by the protocol without an answer.
        ++m_counters[keyOf(command)];
        core().countRequest(keyOf(command));
        return;
    // The chip's completed count is compared before and after, so a finished image is logged once;
    // any chip output goes back prefixed with A8 under the key "chip".
    case Tunnel: {
        ++m_counters[QStringLiteral("tunnelIn")];
        core().countRequest(QStringLiteral("agent-A8"));
        const int completed = m_chip.completed();
        const QByteArray back = m_chip.receive(payload.mid(1), DeadlineTimer::nowNs());
        if (m_chip.completed() != completed)
            core().logLine(QStringLiteral("chip image %1 bytes").arg(m_chip.image().size()));
        if (!back.isEmpty()) {
            ++m_counters[QStringLiteral("tunnelOut")];
            reply(QStringLiteral("chip"), {QByteArray(1, Tunnel) + back});
        }
        return;
    }
    case Reboot:
        core().countRequest(QStringLiteral("agent-A4"));
        if (!m_romStarted) {
            ++m_counters[QStringLiteral("ignored")];
            std::fprintf(stderr, "watch-emulator: agent ignores A4 before an accepted A7\n");
            return;
        }
        ++m_counters[QStringLiteral("reboots")];
        {
            // What the new firmware calls itself from now on.
            const QHash<QString, QString>& extra = core().options().extra;
            const QString identity = extra.value(QStringLiteral("identity-after-update"));
            if (!identity.isEmpty())
                core().options().identity = identity;
            const QString version = extra.value(QStringLiteral("version-after-update"));
            if (!version.isEmpty())
                core().options().identity = WatchModel::withVersion(core().options().identity, version);
        }
        core().logLine(QStringLiteral("agent reboots into the application"));
        // Called while a payload is being delivered, so the core switches once this payload has
        // been handled.
        switchRole(QStringLiteral("rebooting"));
        return;
    case EnterBootloader:
        // The application's restart command restarts the watch from the agent as well, so a driver
        // that starts an update again after an error finds the bootloader.
        core().countRequest(QStringLiteral("agent-12"));
        ++m_counters[QStringLiteral("restarts")];
        switchRole(QStringLiteral("bootloader"));
        return;
    // These all pass admit first, so withheld or rejected ones never touch the flash state.
    case Begin:
    case FlashStatus:
    case ChipErase:
    case SectorErase:
    case ExtWrite:
    case AppHeader:
    case AppWrite:
    case RomStart:
        if (admit(keyOf(command), command))
            handle(command, payload);
        return;
    default:
        ++m_counters[QStringLiteral("ignored")];
        std::fprintf(stderr, "watch-emulator: agent ignores %s\n", payload.toHex(' ').left(64).constData());
        return;
    }
}

// Length is checked before the transaction and, for AD, before the CRC as well, so a malformed
// request answers BadLength even with no transaction open.
void DownloadAgentRole::handle(char command, const QByteArray& payload)
{
    const QString key = keyOf(command);
    const int size = payload.size();
    switch (command) {
    case Begin:
        if (size != 1)
            return answer(key, command, FlashModel::BadLength);
        m_transaction = true;
        return answer(key, command, FlashModel::Ok);
    case FlashStatus: {
        // AE 01: read; AE 02 s0 s1: write. Both answer B0 AE 01 03 s0 s1.
        const bool read = size == 2 && payload.at(1) == 1;
        const bool write = size == 4 && payload.at(1) == 2;
        if (!read && !write)
            return answer(key, command, FlashModel::BadLength);
        if (write)
            m_flashStatus = payload.mid(2, 2);
        // After a write of AE 02 12 34 this answers B0 AE 01 03 12 34; a read returns the last
        // bytes written, zeros at first.
        QByteArray out;
        out.append(Response).append(command).append(char(1)).append(char(3)).append(m_flashStatus);
        reply(key, {out});
        return;
    }
    case ChipErase:
        if (size != 1)
            return answer(key, command, FlashModel::BadLength);
        if (!m_transaction)
            return answer(key, command, FlashModel::NoTransaction);
        m_flash.eraseChip();
        return answer(key, command, FlashModel::Ok);
    case SectorErase:
        if (size != 5)
            return answer(key, command, FlashModel::BadLength);
        if (!m_transaction)
            return answer(key, command, FlashModel::NoTransaction);
        return answer(key, command, m_flash.eraseSector(u32At(payload, 1)));
    case ExtWrite: {
        // Layout: AD, address u32 at 1, length u32 at 5, CRC16 at 9, data from 11; a length of 4
        // requires exactly 15 bytes. The CRC covers only the data.
        if (size < 12)
            return answer(key, command, FlashModel::BadLength);
        const quint32 length = u32At(payload, 5);
        if (length < 1 || length > MaxExtBlock || size != 11 + int(length))
            return answer(key, command, FlashModel::BadLength);
        const QByteArray data = payload.mid(11);
        if (firmwareCrc16(data) != u16At(payload, 9))
            return answer(key, command, FlashModel::BadCrc);
        if (!m_transaction)
            return answer(key, command, FlashModel::NoTransaction);
        return answer(key, command, m_flash.writeExt(u32At(payload, 1), data));
    }
    // A6, address u32 at 1, u16 at 5. A new header voids any earlier A7, so the image must be
    // started again before A4.
    case AppHeader:
        if (size != 7)
            return answer(key, command, FlashModel::BadLength);
        if (!m_transaction)
            return answer(key, command, FlashModel::NoTransaction);
        m_romStarted = false;
        return answer(key, command, m_flash.beginApp(u32At(payload, 1), u16At(payload, 5)));
    // A2, address at 1, length at 5, data from 9: length 238 requires 247 bytes. Neither a CRC nor
    // an open transaction is checked here.
    case AppWrite: {
        if (size < 10)
            return answer(key, command, FlashModel::BadLength);
        const quint32 length = u32At(payload, 5);
        if (length < 1 || length > MaxAppBlock || size != 9 + int(length))
            return answer(key, command, FlashModel::BadLength);
        return answer(key, command, m_flash.writeApp(u32At(payload, 1), payload.mid(9)));
    }
    case RomStart: {
        if (size != 5)
            return answer(key, command, FlashModel::BadLength);
        const FlashModel::Result result = m_flash.startApp(u32At(payload, 1));
        // Only an Ok result arms A4; a failed start disarms it.
        m_romStarted = result == FlashModel::Ok;
        return answer(key, command, result);
    }
    default:
        return;
    }
}

// Writes PREFIX.flash-0x<addr>.bin per external run, PREFIX.app-0x<base>.bin when an application
// base is set (appBase() >= 0), one file per region of the current model, and PREFIX.chip.bin. A
// failed write is only reported on stderr.
void DownloadAgentRole::writeImages() const
{
    // --flash-out PREFIX: the images also go to files, for tools that compare binaries.
    const QString prefix = core().options().flashOut;
    if (prefix.isEmpty())
        return;
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "watch-emulator: cannot write %s\n", qPrintable(path));
    };
    const QMap<quint32, QByteArray> runs = m_flash.extRuns();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it)
        write(prefix + QStringLiteral(".flash-0x%1.bin").arg(it.key(), 0, 16), it.value());
    if (m_flash.appBase() >= 0)
        write(prefix + QStringLiteral(".app-0x%1.bin").arg(quint32(m_flash.appBase()), 0, 16), m_flash.app());
    for (const FlashRegion& region : WatchModel::fromIdentity(core().options().identity).regions())
        write(prefix + QStringLiteral(".region-%1.bin").arg(region.name), m_flash.regionContent(region));
    write(prefix + QStringLiteral(".chip.bin"), m_chip.image());
}

QJsonObject DownloadAgentRole::dump() const
{
    // Every dump also rewrites the image files when --flash-out is set.
    writeImages();
    QJsonObject out;
    m_flash.dumpInto(out);
    // The layout of the model the watch is now, so a test compares whole regions with its images.
    const WatchModel model = WatchModel::fromIdentity(core().options().identity);
    m_flash.dumpRegionsInto(out, model.regions());
    m_chip.dumpInto(out);
    out.insert(QStringLiteral("flashStatus"), QString::fromLatin1(m_flashStatus.toHex().toUpper()));
    out.insert(QStringLiteral("transactionOpen"), m_transaction);
    QJsonObject counters;
    for (auto it = m_counters.constBegin(); it != m_counters.constEnd(); ++it)
        counters.insert(it.key(), it.value());
    // The per-command request counts from admit join the role's own counters in one object.
    for (auto it = m_requests.constBegin(); it != m_requests.constEnd(); ++it)
        counters.insert(it.key(), it.value());
    out.insert(QStringLiteral("counters"), counters);
    return out;
}
