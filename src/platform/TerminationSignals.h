#pragma once
#include <QObject>

class QSocketNotifier;

namespace Platform {

// SIGINT, SIGTERM and SIGHUP (Ctrl-C in the terminal, a plain kill, the
// terminal closed or the ssh session dropped) delivered as a Qt signal on the
// GUI thread, so the program can end its event loop and shut
// down as after its last window closed. The handler only writes one byte to a
// socket pair, the one thing it may safely do; a socket notifier reads it.
// Elsewhere than on Unix nothing is installed.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Installs the handlers until this object goes, when the earlier ones are
    // back. A hang-up ignored at the start (nohup) stays ignored. False when the socket pair or a handler cannot be set up: the
    // signals then keep their earlier action.
    bool install();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readSignal();

    QSocketNotifier* notifier = nullptr;
};

} // namespace Platform
