#pragma once
// The far end of a pseudo-terminal, played by the test itself: it reads what
// the program writes, notes the speed the program had set on its port when
// the bytes arrived (a pty carries bytes at any speed, but its settings show
// what was asked for), and writes whatever bytes the test wants.

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>

struct PtyChunk
{
    QByteArray bytes;
    int speed = 0;
};

class PtyPeer
{
public:
    PtyPeer()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        termios tio {};
        if (::tcgetattr(m_slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_slave, TCSANOW, &tio);
        }
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { readAvailable(); });
    }

    ~PtyPeer()
    {
        delete m_notifier;
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
    }

    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString path() const { return m_path; }

    // The speed the program's end is set to now (0 when unknown).
    int speed() const
    {
        termios tio {};
        if (::tcgetattr(m_master, &tio) != 0)
            return 0;
        switch (::cfgetospeed(&tio)) {
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        default: return 0;
        }
    }

    void write(const QByteArray& bytes)
    {
        const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
        (void)n;
    }

    // Everything received so far, in one piece.
    QByteArray received() const
    {
        QByteArray all;
        for (const PtyChunk& c : chunks)
            all.append(c.bytes);
        return all;
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        // Sleeps in the event loop between looks (no busy polling).
        return QTest::qWaitFor(condition, timeoutMs);
    }

    // Lets the event loop run for a while (to see that nothing happens).
    static void idle(int ms)
    {
        waitFor([] { return false; }, ms);
    }

    QList<PtyChunk> chunks;
    // Called for every chunk as it arrives.
    std::function<void(const PtyChunk&)> onChunk;

private:
    void readAvailable()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            PtyChunk chunk;
            chunk.bytes = QByteArray(buffer, int(n));
            chunk.speed = speed();
            chunks.append(chunk);
            if (onChunk)
                onChunk(chunk);
        }
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
};
