/*
 * Plays a cable between the program and a watch emulator. A pseudo-terminal's slave path is the
 * program's port, and its master is relayed to whichever emulator port is plugged in. Two socket
 * notifiers drive the relay. Bytes read from the master go to the watch port after its speed is
 * matched, and bytes read from the watch port go back to the master. With no watch, the program's
 * bytes are counted and dropped.
 */
#include "Cable.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Sets raw mode so the relayed bytes are not edited, echoed or translated. A failed tcgetattr
// leaves the fd as it was.
void makeRaw(int fd)
{
    termios tio {};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
}

// Writes everything, waiting out a full pty buffer.
void writeAll(int fd, const char* data, ssize_t size)
{
    // The fds are non-blocking, so a full buffer shows as EAGAIN. That and EINTR sleep 500
    // microseconds and retry; any other error drops the rest of the data.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n > 0) {
            data += n;
            size -= n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            ::usleep(500);
        }
    }
}

} // namespace

Cable::Cable()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        // Both are set to -1 so isValid() is false, and no notifier is made.
        m_master = m_slave = -1;
        return;
    }
    // The far end keeps the slave open too, so the program may close and
    // reopen its port without the master seeing a hang-up.
    makeRaw(m_slave);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QString::fromLocal8Bit(name);
    m_programNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read);
    QObject::connect(m_programNotifier, &QSocketNotifier::activated, [this] { fromProgram(); });
}

Cable::~Cable()
{
    // Deleted at once here rather than through takeWatchOff's deleteLater, since no signal of it
    // is running. takeWatchOff then only closes the watch fd.
    delete m_watchNotifier;
    m_watchNotifier = nullptr;
    takeWatchOff();
    delete m_programNotifier;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool Cable::plug(const QString& watchPort)
{
    // Only one watch at a time: the previous port is closed and its notifier dropped first.
    takeWatchOff();
    // Non-blocking so fromWatch can read until EAGAIN. O_NOCTTY keeps the emulator's port from
    // becoming the test process's controlling terminal.
    const int fd = ::open(watchPort.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        qWarning("The cable cannot take the watch on %s: %s", qPrintable(watchPort), std::strerror(errno));
        return false;
    }
    makeRaw(fd);
    m_watch = fd;
    // Takes the program's current speed at once, before any bytes are relayed.
    matchSpeed();
    m_watchNotifier = new QSocketNotifier(m_watch, QSocketNotifier::Read);
    QObject::connect(m_watchNotifier, &QSocketNotifier::activated, [this] { fromWatch(); });
    return true;
}

void Cable::takeWatchOff()
{
    // Also called from the notifier's own signal: it goes once that returned.
    if (m_watchNotifier) {
        m_watchNotifier->setEnabled(false);
        m_watchNotifier->deleteLater();
    }
    m_watchNotifier = nullptr;
    if (m_watch >= 0)
        ::close(m_watch);
    m_watch = -1;
}

void Cable::matchSpeed()
{
    termios program {};
    termios watch {};
    // Does nothing when there is no watch or when either side's settings cannot be read.
    if (m_watch < 0 || ::tcgetattr(m_master, &program) != 0 || ::tcgetattr(m_watch, &watch) != 0)
        return;
    // The attributes read through the master are those the program set on its end. Only the output
    // speed is taken, and it is used for both directions on the watch.
    const speed_t speed = ::cfgetospeed(&program);
    if (::cfgetospeed(&watch) == speed && ::cfgetispeed(&watch) == speed)
        return;
    ::cfsetispeed(&watch, speed);
    ::cfsetospeed(&watch, speed);
    ::tcsetattr(m_watch, TCSANOW, &watch);
}

void Cable::fromProgram()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // The master is drained even with no watch, so the notifier does not fire again on the
        // same bytes.
        if (m_watch < 0) {
            m_bytesToNowhere += n;
            continue;
        }
        // Checked for each chunk, so a speed the program changed between writes applies before the
        // next bytes reach the watch.
        matchSpeed();
        writeAll(m_watch, buffer, n);
    }
}

void Cable::fromWatch()
{
    char buffer[4096];
    for (;;) {
        // Reads until EAGAIN. A read of zero or any other error means the emulator closed its
        // port, and the watch is taken off from inside this notifier's own signal.
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n > 0) {
            writeAll(m_master, buffer, n);
            continue;
        }
        // The emulator went: nothing is at the cable's end any more.
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            takeWatchOff();
        return;
    }
}
