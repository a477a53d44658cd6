#include "TerminationSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Platform {

#ifdef Q_OS_UNIX
namespace {

// [0] written by the handler, [1] read on the GUI thread.
int signalSockets[2] = {-1, -1};
// What SIGINT and SIGTERM did before install(), given back when the object goes.
struct sigaction previousInt;
struct sigaction previousTerm;

void onTerminationSignal(int number)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(number);
    // Non-blocking: a full socket (signals faster than the loop reads them) drops the byte.
    const ssize_t written = ::write(signalSockets[0], &byte, 1);
    (void)written;
    errno = savedErrno;
}

} // namespace
#endif

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!notifier)
        return;
    // A signal after this takes its earlier course again; the sockets stay for a later install().
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
#endif
}

bool TerminationSignals::install()
{
#ifdef Q_OS_UNIX
    if (notifier)
        return true;
    if (signalSockets[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
            return false;
        for (int fd : signalSockets)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, &previousInt) == 0 && ::sigaction(SIGTERM, &action, &previousTerm) == 0;
#else
    return false;
#endif
}

void TerminationSignals::readSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    while (::read(signalSockets[1], &byte, 1) == 1)
        Q_EMIT received(static_cast<unsigned char>(byte));
#endif
}

} // namespace Platform
