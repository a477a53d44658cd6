/*
 * Emulates the watch's bootloader, one binary payload at a time: an information request is
 * answered with the model name, write requests copy blocks into an emulated RAM image, and a run
 * command aimed at the start of that RAM hands the line over to the "agent" role. Each activation
 * other than a process start in bootloader mode clears the RAM and sends a single ready byte,
 * possibly late or never, as the firmware fault knobs say. The same knobs can withhold or reject
 * information and write answers by request count. The restart command re-enters this role, and
 * dump reports the RAM as base64 along with the counters.
 */
#include "BootloaderRole.h"

#include "EmulatorCore.h"
#include "FlashModel.h"

#include <QTimer>

#include <cstdio>

namespace {

RoleRegistration registration(QStringLiteral("bootloader"),
                              [](EmulatorCore& core) { return std::make_unique<BootloaderRole>(core); });

constexpr char Response = char(0x90);
constexpr char Ready = char(0x91);
constexpr char Info = char(0x81);
constexpr char Write = char(0x82);
constexpr char Run = char(0x83);
constexpr char EnterBootloader = char(0x12);
// Largest data block one write may carry; a length field of 0 or above this is answered as a bad
// length.
constexpr int MaxBlock = 238;
constexpr int MinNameField = 4;   // an information answer must have at least 9 bytes

// Reads four bytes at at as a little-endian value, e.g. 00 10 00 20 gives 0x20001000; the caller
// must have checked that at + 3 is inside b.
quint32 u32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
    return v;
}

} // namespace

BootloaderRole::BootloaderRole(EmulatorCore& core)
    : Role(core)
    , m_faults(FirmwareFaults::fromKnobs(core.faults().other))
    , m_model(core.options().extra.value(QStringLiteral("bootloader-model"), QStringLiteral("QBL-ARDA")))
{
}

// Each activation bumps m_generation, so a ready byte still pending from an earlier activation, or
// one whose role has since been switched away, is dropped by the check inside sendReady. A
// lateReadyMs below zero means no ready byte at all, and 0 means it is sent at once, before this
// call returns.
void BootloaderRole::onActivated()
{
    // At process start nobody listens yet, and a ready byte would wait in the line for whoever opens
    // the port next; a real restart (from the application) announces itself.
    if (m_activations++ == 0 && core().options().mode == name())
        return;
    m_ram.clear();
    core().logLine(QStringLiteral("bootloader started"));
    const int generation = ++m_generation;
    if (m_faults.lateReadyMs < 0)
        return;
    auto sendReady = [this, generation] {
        if (generation != m_generation || core().activeRole() != this)
            return;
        ++m_readySent;
        sendPayload(QByteArray(1, Ready));
    };
    if (m_faults.lateReadyMs == 0)
        sendReady();
    else
        QTimer::singleShot(m_faults.lateReadyMs, &core(), sendReady);
}

void BootloaderRole::onPayload(const QByteArray& payload)
{
    if (payload.isEmpty()) {
        ++m_ignored;
        return;
    }
    // Only the first byte selects the request; every payload whose first byte matches none of the
    // cases is counted as ignored and printed to stderr.
    switch (payload.at(0)) {
    case Info:
        onInfo(payload);
        break;
    case Write:
        onWrite(payload);
        break;
    case Run:
        onRun(payload);
        break;
    case EnterBootloader:
        // The application's restart command restarts the bootloader as well: RAM cleared, ready again.
        core().countRequest(QStringLiteral("bl-restart"));
        ++m_restarts;
        switchRole(name());
        break;
    default:
        ++m_ignored;
        std::fprintf(stderr, "watch-emulator: bootloader ignores %s\n", payload.toHex(' ').constData());
        break;
    }
}

// 90, command, then 01 (success) or 02 01 code (failure).
void BootloaderRole::answer(const QString& key, char command, int code)
{
    QByteArray out;
    out.append(Response).append(command);
    if (code == 0) {
        out.append(char(1));
    } else {
        ++m_rejected;
        out.append(char(2)).append(char(1)).append(char(code));
    }
    reply(key, {out});
}

void BootloaderRole::onInfo(const QByteArray& payload)
{
    const QString key = QStringLiteral("bl-info");
    // The per-key request count picks which requests the fault knobs act on; withholding still
    // goes through reply, but with no payload to send.
    const int n = count(key);
    if (m_faults.withholds(key, n)) {
        ++m_withheld;
        reply(key, {});
        return;
    }
    if (m_faults.rejects(key, n)) {
        answer(key, Info, FlashModel::Injected);
        return;
    }
    if (payload.size() != 1) {
        answer(key, Info, FlashModel::BadLength);
        return;
    }
    // 90 81 01 02 n name: the name NUL-padded to at least four bytes, so the answer has at least nine.
    QByteArray field = m_model.toLatin1().left(EmulatorCore::MaxPayload - 5);
    if (field.size() < MinNameField)
        field.append(QByteArray(MinNameField - field.size(), '\0'));
    QByteArray out;
    out.append(Response).append(Info).append(char(1)).append(char(2)).append(char(field.size())).append(field);
    reply(key, {out});
}

void BootloaderRole::onWrite(const QByteArray& payload)
{
    const QString key = QStringLiteral("bl-write");
    const int n = count(key);
    if (m_faults.withholds(key, n)) {
        ++m_withheld;
        reply(key, {});
        return;
    }
    if (m_faults.rejects(key, n)) {
        answer(key, Write, FlashModel::Injected);
        return;
    }
    // A write is 82, a 32-bit address, a 32-bit length and then the data: nine header bytes, so
    // ten is the shortest payload with one data byte.
    if (payload.size() < 10) {
        answer(key, Write, FlashModel::BadLength);
        return;
    }
    const quint32 address = u32At(payload, 1);
    const quint32 length = u32At(payload, 5);
    // The length field must match the data actually sent, byte for byte.
    if (length < 1 || length > MaxBlock || payload.size() != 9 + int(length)) {
        answer(key, Write, FlashModel::BadLength);
        return;
    }
    // The end is summed in 64 bits so that an address near the top of the 32-bit range cannot wrap
    // around and pass the check.
    if (address < RamBase || quint64(address) + length > RamEnd) {
        answer(key, Write, FlashModel::OutOfRange);
        return;
    }
    // The RAM image grows to cover each block and fills any gap with zeros, e.g. a first write of
    // 4 bytes at RamBase + 16 leaves 20 bytes, 16 of them zero.
    const int offset = int(address - RamBase);
    if (m_ram.size() < offset + int(length))
        m_ram.append(QByteArray(offset + int(length) - m_ram.size(), '\0'));
    m_ram.replace(offset, int(length), payload.mid(9));
    ++m_blocks;
    answer(key, Write, 0);
}

void BootloaderRole::onRun(const QByteArray& payload)
{
    ++m_runs;
    core().countRequest(QStringLiteral("bl-run"));
    // The run command has no answer: a wrong one simply leaves the watch in its bootloader.
    if (payload.size() != 5 || u32At(payload, 1) != RamBase || m_ram.isEmpty()) {
        ++m_badRuns;
        std::fprintf(stderr, "watch-emulator: bootloader refuses run %s\n", payload.toHex(' ').constData());
        return;
    }
    switchRole(QStringLiteral("agent"));
}

QJsonObject BootloaderRole::dump() const
{
    // Info and write request counts come from the per-key request tally used for the fault knobs,
    // so withheld and rejected requests are included in them.
    QJsonObject counters {
        {QStringLiteral("readySent"), m_readySent},
        {QStringLiteral("infoRequests"), m_requests.value(QStringLiteral("bl-info"))},
        {QStringLiteral("writeRequests"), m_requests.value(QStringLiteral("bl-write"))},
        {QStringLiteral("blocksWritten"), m_blocks},
        {QStringLiteral("rejected"), m_rejected},
        {QStringLiteral("withheld"), m_withheld},
        {QStringLiteral("runs"), m_runs},
        {QStringLiteral("badRuns"), m_badRuns},
        {QStringLiteral("restarts"), m_restarts},
        {QStringLiteral("ignored"), m_ignored},
    };
    return QJsonObject {
        {QStringLiteral("model"), m_model},
        {QStringLiteral("ramBase"), double(RamBase)},
        {QStringLiteral("ram"), QString::fromLatin1(m_ram.toBase64())},
        {QStringLiteral("counters"), counters},
    };
}
