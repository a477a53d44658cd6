#pragma once
// A watch's cable, played by the test. The USB-to-serial bridge sits in the
// cable, so the program's port is the cable's: it stays open while the watch
// at the cable's far end is taken off and another put on. The cable is a
// pseudo-terminal whose far end relays bytes to and from the port of the watch
// emulator plugged into it, opened as a terminal at the speed the program has
// set on its end (the band roles listen at one speed), or to nothing.

#include <QString>
#include <QtGlobal>

class QSocketNotifier;

class Cable
{
public:
    Cable();
    ~Cable();
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    bool isValid() const { return m_master >= 0; }
    // The program's port.
    QString path() const { return m_path; }
    // The watch on this emulator port is at the cable's end now; the one
    // before is taken off. False when its port does not open.
    bool plug(const QString& watchPort);
    // Nothing at the cable's end: the program's bytes go nowhere.
    void takeWatchOff();
    bool hasWatch() const { return m_watch >= 0; }
    // Bytes the program wrote while nothing was at the cable's end.
    qint64 bytesToNowhere() const { return m_bytesToNowhere; }

private:
    void fromProgram();
    void fromWatch();
    // The speed the program has set on its end, on the watch's end too.
    void matchSpeed();

    int m_master = -1;
    int m_slave = -1;
    int m_watch = -1;
    qint64 m_bytesToNowhere = 0;
    QString m_path;
    QSocketNotifier* m_programNotifier = nullptr;
    QSocketNotifier* m_watchNotifier = nullptr;
};
