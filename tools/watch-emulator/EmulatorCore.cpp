#include "EmulatorCore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char StartByte = 0xF0;
constexpr unsigned char EndByte = 0xF5;
// A paced byte may be handed on this much before its wire time, so bytes due
// a moment after the one a wake-up was set for go along with it.
constexpr qint64 PaceSlackNs = 20000;
// Output goes out in batches: one write() when a chunk's (a frame's) last
// byte is due, at most this many bytes, as a USB serial bridge hands a
// program whole packets rather than single bytes.
constexpr int MaxBatchBytes = 256;
// Input is looked ahead for the byte that ends a frame at most this far.
constexpr int MaxLookAhead = 1024;

// The time the first n bytes of a chunk that starts at startNs have crossed
// the wire, rounded up, and its inverse, rounded down: byte count
// dueCount(s, dueTime(s, n)) >= n, so a wake-up at a due time always finds
// the bytes it was set for.
qint64 dueTime(qint64 startNs, qint64 n)
{
    return startNs + (n * 1000000000 + EmulatorCore::WireBytesPerSecond - 1) / EmulatorCore::WireBytesPerSecond;
}

qint64 dueCount(qint64 startNs, qint64 atNs)
{
    return atNs <= startNs ? 0 : (atNs - startNs) * EmulatorCore::WireBytesPerSecond / 1000000000;
}

std::map<QString, RoleFactory>& roleFactories()
{
    static std::map<QString, RoleFactory> factories;
    return factories;
}

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

// ---- Role helpers ----------------------------------------------------------

void Role::sendPayload(const QByteArray& payload) { m_core.sendPayload(payload); }
void Role::sendRaw(const QByteArray& bytes) { m_core.sendRaw(bytes); }
void Role::reply(const QString& requestKey, const QList<QByteArray>& payloads) { m_core.reply(requestKey, payloads); }
void Role::switchRole(const QString& name) { m_core.switchRole(name); }
int Role::lineSpeed() const { return m_core.lineSpeed(); }

RoleRegistration::RoleRegistration(const QString& name, RoleFactory factory)
{
    roleFactories()[name] = std::move(factory);
}

// ---- Core ------------------------------------------------------------------

EmulatorCore::EmulatorCore(const EmulatorOptions& options, QObject* parent) : QObject(parent), m_options(options)
{
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &EmulatorCore::pump);
    connect(&m_paceTimer, &DeadlineTimer::timeout, this, &EmulatorCore::pump);
    connect(&m_inTimer, &DeadlineTimer::timeout, this, &EmulatorCore::releaseInput);
    // Paced wake-ups are due every few dozen microseconds; the default timer
    // slack would let the kernel defer each by up to 50 µs.
    if (m_options.throttle)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

EmulatorCore::~EmulatorCore()
{
    unplug();
}

bool EmulatorCore::start(QString* error)
{
    // Looked at before openpty, which may take fd 0 when stdin is closed.
    if (::fcntl(STDIN_FILENO, F_GETFD) >= 0) {
        m_stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdinNotifier, &QSocketNotifier::activated, this, &EmulatorCore::onStdin);
    }
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        *error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw line: replies carry 0x11 and 0x13, which a cooked tty takes as XON/XOFF.
    termios tio {};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    setNonBlocking(m_master);
    // The slave fd stays open so the master never sees EIO while the
    // program closes and reopens the port.
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = QString::fromLocal8Bit(name);
    // A name of our own for the port: the kernel hands a freed /dev/pts number
    // to the next pseudo-terminal at once, so a program still watching the old
    // number would find another emulator there. The link goes with the unplug.
    const QString link = m_options.extra.value(QStringLiteral("link"));
    if (!link.isEmpty()) {
        ::unlink(QFile::encodeName(link).constData());
        if (::symlink(name, QFile::encodeName(link).constData()) != 0) {
            *error = QStringLiteral("cannot make the link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_linkPath = link;
        m_slavePath = link;
    }

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &EmulatorCore::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &EmulatorCore::onWritable);

    const QString tracePath = m_options.extra.value(QStringLiteral("trace-out"));
    if (!tracePath.isEmpty()) {
        m_trace = new QFile(tracePath, this);
        if (!m_trace->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write the trace file %1").arg(tracePath);
            return false;
        }
    }

    if (!switchRole(m_options.mode)) {
        *error = QStringLiteral("unknown role: %1").arg(m_options.mode);
        return false;
    }

    if (!m_options.portFile.isEmpty()) {
        QSaveFile file(m_options.portFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_slavePath.toLocal8Bit() + '\n') < 0 || !file.commit()) {
            *error = QStringLiteral("cannot write the port file %1").arg(m_options.portFile);
            return false;
        }
    }
    printLine(QStringLiteral("PORT ") + m_slavePath);
    return true;
}

// ---- Roles -----------------------------------------------------------------

Role* EmulatorCore::role(const QString& name)
{
    auto it = m_roles.find(name);
    if (it != m_roles.end())
        return it->second.get();
    auto factory = roleFactories().find(name);
    if (factory == roleFactories().end())
        return nullptr;
    Role* created = (m_roles[name] = factory->second(*this)).get();
    return created;
}

bool EmulatorCore::switchRole(const QString& name)
{
    if (!role(name))
        return false;
    if (m_delivering) {
        // Takes effect once the current payload has been handled.
        m_pendingRole = name;
        return true;
    }
    m_active = role(name);
    std::fprintf(stderr, "watch-emulator: role %s\n", qPrintable(name));
    m_active->onActivated();
    return true;
}

// ---- Input -----------------------------------------------------------------

void EmulatorCore::onReadable()
{
    char buffer[4096];
    for (;;) {
        if (m_master < 0)
            return;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_bytesReceived += n;
            if (m_options.throttle && !rawInput()) {
                // Read eagerly, but the bytes cross the wire one after another
                // from the moment they were written (or the line became free).
                InChunk chunk;
                chunk.bytes = QByteArray(buffer, int(n));
                chunk.startNs = qMax(m_inLineFreeNs, DeadlineTimer::nowNs());
                m_inLineFreeNs = dueTime(chunk.startNs, n);
                m_inQueue.push_back(std::move(chunk));
            } else {
                receiveBytes(QByteArray(buffer, int(n)));
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Should not happen while we hold the slave; avoid spinning if it does.
            std::fprintf(stderr, "watch-emulator: read error: %s\n", std::strerror(errno));
            m_readNotifier->setEnabled(false);
        }
        break;
    }
    if (m_options.throttle)
        releaseInput();
}

EmulatorCore::FrameReceiver::Result EmulatorCore::FrameReceiver::push(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (buffer.isEmpty()) {
        if (b == StartByte)
            buffer.append(c);
        return Nothing;
    }
    buffer.append(c);
    const int n = buffer.size();
    bool broken = false;
    if (n == 3) {
        length = static_cast<unsigned char>(buffer[1]) | (static_cast<unsigned char>(buffer[2]) << 8);
        broken = length > MaxPayload;
    } else if (n == length + 4) {
        unsigned char x = 0;
        for (int i = 3; i < n - 1; ++i)
            x ^= static_cast<unsigned char>(buffer[i]);
        broken = x != b;
    } else if (n == length + 5) {
        if (b == EndByte) {
            payload = buffer.mid(3, length);
            buffer.clear();
            return Frame;
        }
        broken = true;
    }
    if (!broken)
        return Nothing;
    buffer.clear();
    // A start byte that broke a frame may begin the next one.
    if (b == StartByte)
        buffer.append(c);
    return Broken;
}

void EmulatorCore::receiveBytes(const QByteArray& bytes)
{
    if (rawInput()) {
        handToRole([this, &bytes] { m_active->onBytes(bytes); });
        return;
    }
    for (const char c : bytes) {
        switch (m_rx.push(c)) {
        case FrameReceiver::Frame: {
            const QByteArray payload = m_rx.payload;
            ++m_framesReceived;
            deliver(payload);
            break;
        }
        case FrameReceiver::Broken:
            ++m_badFrames;
            break;
        case FrameReceiver::Nothing:
            break;
        }
    }
}

void EmulatorCore::releaseInput()
{
    // Hands the frame receiver every byte whose wire time has come.
    const qint64 now = DeadlineTimer::nowNs();
    while (m_master >= 0 && !m_inQueue.empty()) {
        InChunk& chunk = m_inQueue.front();
        const int due = int(qMin<qint64>(dueCount(chunk.startNs, now + PaceSlackNs), chunk.bytes.size()));
        if (due <= chunk.fed)
            break;
        const QByteArray part = chunk.bytes.mid(chunk.fed, due - chunk.fed);
        chunk.fed = due;
        if (chunk.fed == chunk.bytes.size())
            m_inQueue.pop_front();
        receiveBytes(part); // a role may unplug meanwhile, which empties the queue
    }
    if (m_master < 0 || m_inQueue.empty()) {
        m_inTimer.stop();
        return;
    }
    // Only the byte that ends (or breaks) a frame makes the receiver act: wake
    // up when that one is due. Bytes that end nothing yet wait for more input.
    FrameReceiver probe = m_rx;
    int scanned = 0;
    for (const InChunk& chunk : m_inQueue) {
        for (int k = chunk.fed; k < chunk.bytes.size(); ++k) {
            if (probe.push(chunk.bytes.at(k)) != FrameReceiver::Nothing || ++scanned >= MaxLookAhead) {
                m_inTimer.startAt(dueTime(chunk.startNs, k + 1));
                return;
            }
        }
    }
    m_inTimer.stop();
}

void EmulatorCore::deliver(const QByteArray& payload)
{
    if (m_active && !m_unplugPending)
        trace("in", payload);
    handToRole([this, &payload] { m_active->onPayload(payload); });
}

void EmulatorCore::handToRole(const std::function<void()>& handle)
{
    if (!m_active || m_unplugPending)
        return;
    m_delivering = true;
    handle();
    m_delivering = false;
    if (m_unplugPending) {
        unplugAtRequest();
        return;
    }
    if (!m_pendingRole.isEmpty()) {
        const QString next = m_pendingRole;
        m_pendingRole.clear();
        switchRole(next);
    }
}

void EmulatorCore::onStdin()
{
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        // EOF: keep running (the emulator may run in the background).
        m_stdinNotifier->setEnabled(false);
        return;
    }
    m_stdinBuffer.append(buffer, int(n));
    int nl;
    while ((nl = m_stdinBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stdinBuffer.left(nl)).trimmed();
        m_stdinBuffer.remove(0, nl + 1);
        if (!line.isEmpty() && !command(line))
            std::fprintf(stderr, "watch-emulator: unknown command: %s\n", qPrintable(line));
    }
}

void EmulatorCore::trace(const char* direction, const QByteArray& payload)
{
    if (!m_trace)
        return;
    // Microseconds of the wall clock, comparable with other processes' logs on this machine.
    const qint64 micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    m_trace->write(QByteArray::number(micros) + ' ' + direction + ' ' + payload.toHex() + '\n');
    m_trace->flush();
}

void EmulatorCore::logLine(const QString& text)
{
    printLine(QStringLiteral("LOG ") + text);
}

bool EmulatorCore::command(const QString& line)
{
    if (line == QLatin1String("quit")) {
        emit quitRequested();
        return true;
    }
    if (line == QLatin1String("unplug")) {
        unplug();
        return true;
    }
    if (line.startsWith(QLatin1String("dump "))) {
        const QString path = line.mid(5).trimmed();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(dump()).toJson()) < 0 || !file.commit()) {
            std::fprintf(stderr, "watch-emulator: cannot write %s\n", qPrintable(path));
            return true;
        }
        printLine(QStringLiteral("DUMPED ") + path);
        return true;
    }
    return false;
}

// ---- Output ----------------------------------------------------------------

QByteArray EmulatorCore::frame(const QByteArray& payload, bool badXor)
{
    QByteArray out;
    out.reserve(payload.size() + 5);
    out.append(char(StartByte));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    out.append(payload);
    unsigned char x = 0;
    for (const char c : payload)
        x ^= static_cast<unsigned char>(c);
    if (badXor)
        x ^= 0x5A;
    out.append(char(x));
    out.append(char(EndByte));
    return out;
}

QByteArray EmulatorCore::noise() const
{
    // No 0xF0 in it: noise must not swallow the start of the next frame.
    static const char pattern[] = {'\x00', '\x55', '\xAA', '\xF5', '\x13', '\x11', '\xFF', '\x17'};
    QByteArray out;
    for (int i = 0; i < m_options.faults.noiseBytes; ++i)
        out.append(pattern[i % int(sizeof pattern)]);
    return out;
}

void EmulatorCore::sendPayload(const QByteArray& payload, bool badXor)
{
    if (payload.size() > MaxPayload)
        std::fprintf(stderr, "watch-emulator: payload of %d bytes exceeds the frame limit\n", int(payload.size()));
    if (Faults::take(m_options.faults.badXor, QStringLiteral("*")))
        badXor = true;
    trace("out", payload);
    if (m_options.faults.noiseBytes > 0 && m_framesWritten)
        enqueue(noise());
    enqueue(frame(payload, badXor));
    m_framesWritten = true;
    ++m_framesSent;
}

void EmulatorCore::sendRaw(const QByteArray& bytes)
{
    enqueue(bytes);
}

void EmulatorCore::countRequest(const QString& requestKey)
{
    const int n = ++m_requests[requestKey];
    if (!m_unplugPending && m_options.faults.unplugAt.value(requestKey, 0) == n) {
        std::fprintf(stderr, "watch-emulator: unplugging at %s #%d\n", qPrintable(requestKey), n);
        m_unplugPending = true;
    }
}

int EmulatorCore::optionMs(const QString& name, int fallback) const
{
    const QString text = m_options.extra.value(name);
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0) {
        std::fprintf(stderr, "watch-emulator: --%s wants milliseconds\n", qPrintable(name));
        std::exit(2);
    }
    return value;
}

void EmulatorCore::reply(const QString& requestKey, const QList<QByteArray>& payloads)
{
    countRequest(requestKey);
    if (payloads.isEmpty() || m_unplugPending)
        return;
    Faults& f = m_options.faults;
    if (Faults::take(f.silence, requestKey)) {
        std::fprintf(stderr, "watch-emulator: silent on %s\n", qPrintable(requestKey));
        return;
    }
    const bool badXor = Faults::take(f.badXor, requestKey, false);
    int delay = -1;
    for (const QString& k : {requestKey, QStringLiteral("*")}) {
        if (f.delayMs.contains(k)) {
            if (Faults::take(f.delayUses, k, false))
                delay = f.delayMs.value(k);
            break;
        }
    }
    auto send = [this, payloads, badXor]() {
        for (int i = 0; i < payloads.size(); ++i)
            sendPayload(payloads.at(i), badXor && i == 0);
    };
    if (delay >= 0) {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, send);
        return;
    }
    send();
}

void EmulatorCore::enqueue(const QByteArray& bytes)
{
    if (m_master < 0 || bytes.isEmpty() || m_unplugPending)
        return;
    const qint64 now = m_options.throttle ? DeadlineTimer::nowNs() : 0;
    auto add = [this, now](const QByteArray& part) {
        OutChunk chunk;
        chunk.bytes = part;
        if (m_options.throttle) {
            // Right after what is queued, or now if the line is idle.
            chunk.startNs = qMax(m_outLineFreeNs, now);
            m_outLineFreeNs = dueTime(chunk.startNs, part.size());
        }
        m_queue.push_back(std::move(chunk));
    };
    if (m_options.faults.splitBytes) {
        for (const char c : bytes)
            add(QByteArray(1, c));
    } else {
        add(bytes);
    }
    if (!m_pumpTimer.isActive() && !m_paceTimer.isActive() && !m_writeNotifier->isEnabled())
        pump();
}

void EmulatorCore::schedulePump(qint64 delayNs)
{
    const int ms = delayNs <= 0 ? 0 : int((delayNs + 999999) / 1000000);
    m_pumpTimer.start(ms);
}

qint64 EmulatorCore::writeNow(const char* data, qint64 size)
{
    if (m_options.faults.unplugAfter >= 0)
        size = qMin(size, m_options.faults.unplugAfter - m_bytesSent);
    if (size <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::write(m_master, data, size_t(size));
        if (n >= 0) {
            m_bytesSent += n;
            return n;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            std::fprintf(stderr, "watch-emulator: write error: %s\n", std::strerror(errno));
        return 0;
    }
}

void EmulatorCore::onWritable()
{
    m_writeNotifier->setEnabled(false);
    pump();
}

void EmulatorCore::pump()
{
    const Faults& f = m_options.faults;
    while (m_master >= 0 && !m_queue.empty()) {
        if (f.unplugAfter >= 0 && m_bytesSent >= f.unplugAfter) {
            unplugWhenDrained();
            return;
        }
        OutChunk& chunk = m_queue.front();
        qint64 allowed = chunk.bytes.size() - chunk.sent;
        if (m_options.throttle) {
            // Due times were fixed when the chunk was queued, so a late
            // wake-up sends what has become due and shifts nothing after it.
            const qint64 now = DeadlineTimer::nowNs();
            const qint64 due = dueCount(chunk.startNs, now + PaceSlackNs) - chunk.sent;
            if (due <= 0) {
                const int batchEnd = qMin(chunk.bytes.size(), chunk.sent + MaxBatchBytes);
                m_paceTimer.startAt(dueTime(chunk.startNs, batchEnd));
                return;
            }
            allowed = qMin(allowed, due);
        }
        const qint64 written = writeNow(chunk.bytes.constData() + chunk.sent, allowed);
        chunk.sent += int(written);
        if (chunk.sent >= chunk.bytes.size())
            m_queue.pop_front();
        if (f.unplugAfter >= 0 && m_bytesSent >= f.unplugAfter)
            continue; // unplugs at the top of the loop
        if (written < allowed) {
            // The pty buffer is full: wait until the program reads.
            m_writeNotifier->setEnabled(true);
            return;
        }
        if (f.splitBytes && !m_queue.empty()) {
            // One write() per byte, each in its own turn of the event loop.
            if (m_options.throttle)
                m_paceTimer.startAt(DeadlineTimer::nowNs() + qint64(f.splitGapMs) * 1000000);
            else
                schedulePump(qint64(f.splitGapMs) * 1000000);
            return;
        }
    }
    if (m_master >= 0 && f.unplugAfter >= 0 && m_bytesSent >= f.unplugAfter)
        unplugWhenDrained();
}

void EmulatorCore::unplugWhenDrained()
{
    // Closing the master discards what the program has not read yet; wait
    // (bounded) until the bytes written so far have left the slave's queue,
    // so the program really receives the first N bytes before the device goes.
    // The kernel moves written bytes to the slave's queue a moment later (much
    // later on a loaded machine), so an empty queue counts only once the bytes
    // were seen in it, or after a generous pause in case the program read them
    // before the first look.
    m_queue.clear();
    if (m_master < 0)
        return;
    int pending = 0;
    ::ioctl(m_slave, FIONREAD, &pending);
    if (pending > 0)
        m_drainSeen = true;
    const bool waitForArrival = !m_drainSeen && m_drainWaits < 60;
    const bool waitForReader = pending > 0 && m_drainWaits < 400;
    if (waitForArrival || waitForReader) {
        ++m_drainWaits;
        QTimer::singleShot(5, this, &EmulatorCore::unplugWhenDrained);
        return;
    }
    std::fprintf(stderr, "watch-emulator: unplugging after %lld bytes\n", static_cast<long long>(m_bytesSent));
    unplug();
}

int EmulatorCore::lineSpeed() const
{
    // The master's termios are the slave's: what the program's port was set to.
    termios tio {};
    if (m_master < 0 || ::tcgetattr(m_master, &tio) != 0)
        return 0;
    static const struct {
        speed_t code;
        int baud;
    } kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                   {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    const speed_t code = ::cfgetospeed(&tio);
    for (const auto& s : kSpeeds) {
        if (s.code == code)
            return s.baud;
    }
    return 0;
}

void EmulatorCore::unplugAtRequest()
{
    // What was answered before the request still reaches the program; then the device goes.
    if (m_master < 0)
        return;
    if (!m_queue.empty()) {
        QTimer::singleShot(5, this, &EmulatorCore::unplugAtRequest);
        return;
    }
    unplugWhenDrained();
}

void EmulatorCore::unplug()
{
    if (!m_linkPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_linkPath).constData());
        m_linkPath.clear();
    }
    m_pumpTimer.stop();
    m_paceTimer.stop();
    m_inTimer.stop();
    m_queue.clear();
    m_inQueue.clear();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
}

// ---- Dump ------------------------------------------------------------------

QJsonObject EmulatorCore::dump() const
{
    QJsonObject requests;
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
        requests.insert(it.key(), it.value());
    QJsonObject counters {
        {QStringLiteral("bytesReceived"), double(m_bytesReceived)},
        {QStringLiteral("bytesSent"), double(m_bytesSent)},
        {QStringLiteral("framesReceived"), m_framesReceived},
        {QStringLiteral("framesSent"), m_framesSent},
        {QStringLiteral("badFrames"), m_badFrames},
        {QStringLiteral("requests"), requests},
    };
    QJsonObject roles;
    for (const auto& entry : m_roles)
        roles.insert(entry.first, entry.second->dump());
    return QJsonObject {
        {QStringLiteral("role"), m_active ? m_active->name() : QString()},
        {QStringLiteral("identity"), m_options.identity},
        {QStringLiteral("port"), m_slavePath},
        {QStringLiteral("plugged"), m_master >= 0},
        {QStringLiteral("counters"), counters},
        {QStringLiteral("roles"), roles},
    };
}
