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
// The signals that end the program: Ctrl-C, a plain kill, and the hang-up of a
// closed terminal or a dropped ssh session.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
// What each did before install(), given back when the object goes.
struct sigaction previousActions[kSignalCount];
bool replaced[kSignalCount] = {};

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
    for (int i = 0; i < kSignalCount; ++i) {
        if (replaced[i])
            ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
        replaced[i] = false;
    }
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
    bool ok = true;
    for (int i = 0; i < kSignalCount; ++i) {
        const int number = kEndingSignals[i];
        struct sigaction previous = {};
        if (::sigaction(number, nullptr, &previous) != 0) {
            ok = false;
            continue;
        }
        // Started under nohup, a hang-up is meant to pass the program by.
        if (number == SIGHUP && previous.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(number, &action, &previousActions[i]) != 0) {
            ok = false;
            continue;
        }
        replaced[i] = true;
    }
    return ok;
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
