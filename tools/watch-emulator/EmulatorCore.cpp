#include "EmulatorCore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char StartByte = 0xF0;
constexpr unsigned char EndByte = 0xF5;
constexpr double NsPerWireByte = 1e9 / EmulatorCore::WireBytesPerSecond;
// A paced byte may leave this much before its wire time, so timer wake-up
// latency does not add up over many small replies.
constexpr qint64 PaceSlackNs = 500000;
constexpr qint64 PaceCatchUpNs = 5000000;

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
    m_clock.start();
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

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &EmulatorCore::onReadable);
    m_writeNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &EmulatorCore::onWritable);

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
            receiveBytes(QByteArray(buffer, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Should not happen while we hold the slave; avoid spinning if it does.
            std::fprintf(stderr, "watch-emulator: read error: %s\n", std::strerror(errno));
            m_readNotifier->setEnabled(false);
        }
        return;
    }
}

void EmulatorCore::receiveBytes(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (m_rx.isEmpty()) {
            if (b == StartByte)
                m_rx.append(c);
            continue;
        }
        m_rx.append(c);
        const int n = m_rx.size();
        bool broken = false;
        if (n == 3) {
            m_rxLength = static_cast<unsigned char>(m_rx[1]) | (static_cast<unsigned char>(m_rx[2]) << 8);
            broken = m_rxLength > MaxPayload;
        } else if (n == m_rxLength + 4) {
            unsigned char x = 0;
            for (int i = 3; i < n - 1; ++i)
                x ^= static_cast<unsigned char>(m_rx[i]);
            broken = x != b;
        } else if (n == m_rxLength + 5) {
            if (b == EndByte) {
                const QByteArray payload = m_rx.mid(3, m_rxLength);
                m_rx.clear();
                ++m_framesReceived;
                deliver(payload);
                continue;
            }
            broken = true;
        }
        if (broken) {
            ++m_badFrames;
            m_rx.clear();
            // A start byte that broke a frame may begin the next one.
            if (b == StartByte)
                m_rx.append(c);
        }
    }
}

void EmulatorCore::deliver(const QByteArray& payload)
{
    if (!m_active)
        return;
    m_delivering = true;
    m_active->onPayload(payload);
    m_delivering = false;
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
    ++m_requests[requestKey];
}

void EmulatorCore::reply(const QString& requestKey, const QList<QByteArray>& payloads)
{
    countRequest(requestKey);
    if (payloads.isEmpty())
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
    if (m_master < 0 || bytes.isEmpty())
        return;
    if (m_options.throttle && m_queue.empty())
        m_lineFreeAtNs = qMax(m_lineFreeAtNs, m_clock.nsecsElapsed()); // the line was idle
    if (m_options.faults.splitBytes) {
        for (const char c : bytes)
            m_queue.emplace_back(1, c);
    } else {
        m_queue.push_back(bytes);
    }
    if (!m_pumpTimer.isActive() && !m_writeNotifier->isEnabled())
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
        QByteArray& chunk = m_queue.front();
        qint64 allowed = chunk.size();
        qint64 base = 0;
        if (m_options.throttle) {
            const qint64 now = m_clock.nsecsElapsed();
            // Timer lateness is made up (up to a few ms); idle time is not.
            base = qMax(m_lineFreeAtNs, now - PaceCatchUpNs);
            const qint64 due = qint64((now + PaceSlackNs - base) / NsPerWireByte);
            if (due <= 0) {
                schedulePump(base + qint64(NsPerWireByte) - PaceSlackNs - now);
                return;
            }
            allowed = qMin(allowed, due);
        }
        const qint64 written = writeNow(chunk.constData(), allowed);
        if (m_options.throttle && written > 0)
            m_lineFreeAtNs = base + qint64(double(written) * NsPerWireByte);
        if (written < chunk.size())
            chunk.remove(0, int(written));
        else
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

void EmulatorCore::unplug()
{
    m_pumpTimer.stop();
    m_queue.clear();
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
