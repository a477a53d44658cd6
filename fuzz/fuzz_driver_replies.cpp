// The probe of a port: a TessorArda, TessorBrio, TessorCiva, Vela or VelaX driver opens a
// real pseudo-terminal and identifies what answers, while the replies come
// from the input: identity texts of any model, bootloader answers, band
// answers and transfer acknowledgements, framed for the watch or the band,
// whole or garbled, in chunks of any size, with the waits running out at any
// moment in between.
// Promises: a probe reports at most once (devices 44 to 48), and once its
// waits have all run out it has reported exactly once; the one exception is
// the silence of a TessorBrio or TessorCiva whose watch answered as a bootloader.
#include "ActionsEnum.h"
#include "ControllersEnum.h"
#include "EventArgs.h"
#include "FuzzSupport.h"
#include "MessageEnum.h"
#include "SysModBlp.h"
#include "SysModPcp.h"
#include "SysModRcp.h"
#include "SysModUart.h"
#include "SysModsController.h"
#include "TessorArda.h"
#include "TessorBrio.h"
#include "TessorCiva.h"
#include "TimingProfile.h"
#include "Vela.h"
#include "VelaX.h"

#include <QSerialPortInfo>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

namespace {

// One pseudo-terminal for the whole run; what the drivers write is drained.
struct Line
{
    int master = -1;
    QString slave;

    Line()
    {
        int slaveFd = -1;
        char name[256] = {};
        if (::openpty(&master, &slaveFd, name, nullptr, nullptr) != 0)
            return;
        termios tio {};
        if (::tcgetattr(slaveFd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slaveFd, TCSANOW, &tio);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // Kept open, so the master never sees the line hang up between drivers.
        slave = QString::fromLocal8Bit(name);
    }

    void drain() const
    {
        char buffer[4096];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    }
};

QByteArray frame(const QByteArray& payload, char end, bool garble)
{
    QByteArray out;
    out.append(char(0xF0));
    out.append(char(payload.size() & 0xFF));
    out.append(char((payload.size() >> 8) & 0xFF));
    out.append(payload);
    char x = 0;
    for (char c : payload)
        x = char(x ^ c);
    out.append(char(garble ? x ^ 0x5A : x));
    out.append(end);
    return out;
}

QByteArray identityText(FuzzedDataProvider& input)
{
    static const char* const kModels[] = {"arda", "brio", "civa", "civp", "civc", "VelaX", "Vela", "Brio", ""};
    QByteArray text = kModels[input.ConsumeIntegralInRange<size_t>(0, sizeof kModels / sizeof *kModels - 1)];
    if (input.ConsumeBool())
        text += ',' + Fuzz::takeBytes(input, 10) + ',' + Fuzz::takeBytes(input, 10);
    else
        text += Fuzz::takeBytes(input, 24);
    return text;
}

QByteArray payload(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
    case 0: { // identity: 11 16 n text
        const QByteArray text = identityText(input);
        const int n = input.ConsumeBool() ? text.size() : input.ConsumeIntegral<uint8_t>();
        return QByteArray("\x11\x16", 2) + char(n) + text;
    }
    case 1: { // bootloader answer: 90 81 01 02 n name
        const QByteArray name = input.ConsumeBool() ? QByteArray("QBL-BRIO") : Fuzz::takeBytes(input, 12);
        QByteArray p("\x90\x81\x01\x02", 4);
        p.append(char(input.ConsumeBool() ? name.size() : input.ConsumeIntegral<uint8_t>()));
        return p + name + QByteArray(input.ConsumeIntegralInRange<int>(0, 4), '\0');
    }
    case 2: // a refusal of the bootloader
        return QByteArray("\x90\x81\x02\x01", 4) + char(input.ConsumeIntegral<uint8_t>());
    case 3: // the clock's acknowledgement: 11 18 LEN 13 FF
        return QByteArray("\x11\x18\x02\x13\xFF", 5);
    case 4: // a Vela application
        return QByteArray("\xF0\x01", 2);
    case 5: // the ready byte, or a payload of one byte
        return QByteArray(1, char(input.ConsumeIntegral<uint8_t>()));
    default:
        return Fuzz::takeBytes(input, 40);
    }
}

// Bytes on the line: a watch frame, a band frame, a band bootloader's
// acknowledgement, or anything at all.
QByteArray lineBytes(FuzzedDataProvider& input)
{
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
    case 1:
        return frame(payload(input), char(0xF5), input.ConsumeIntegralInRange<int>(0, 7) == 0);
    case 2:
        return frame(payload(input), input.ConsumeBool() ? char(0xF0) : char(0xF5), input.ConsumeIntegralInRange<int>(0, 7) == 0);
    case 3:
        return input.ConsumeBool() ? QByteArray("vela\x01\x05\x05\xF0", 8) : QByteArray("vela", 4) + Fuzz::takeBytes(input, 8);
    default:
        return Fuzz::takeBytes(input, 64);
    }
}

BaseDevice* makeDriver(int kind)
{
    switch (kind) {
    case 0: return new TessorArda;
    case 1: return new TessorBrio;
    case 2: return new TessorCiva;
    case 3: return new Vela;
    default: return new VelaX;
    }
}

// Every wait of a probe runs out as soon as the run lets timers fire.
void zeroWaits(BaseDevice& driver)
{
    SysModsController* modules = driver.sysModsController;
    modules->pcp->_t503WaitForPeerAckTimer.setInterval(0);
    modules->blp->t501.setInterval(0);
    modules->rcp->_t305WaitForPeerAckTimer.setInterval(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Line line;
    if (line.master < 0)
        return 0;
    static const bool ready = [] {
        TimingProfile& t = TimingProfile::current();
        t.ardaProbeDelay = 0;
        t.brioProbeDelay = 0;
        t.civaProbeDelay = 0;
        t.bandStartDelay = 0;
        t.velaPeerAck = 0;
        t.velaXPeerAck = 0;
        return true;
    }();
    (void)ready;
    line.drain();

    FuzzedDataProvider input(data, size);
    const int kind = input.ConsumeIntegralInRange<int>(0, 4);
    std::unique_ptr<BaseDevice> driver(makeDriver(kind));
    driver->systemLocation = line.slave;
    QObject context;
    QList<int> reports;
    QObject::connect(driver.get(), &BaseDevice::controllersCommunication, &context,
                     [&reports](int controller, int action, QObject* args) {
                         if (controller != ControllersEnum::ControllerDevices || action < ActionsEnum::ActionOtherModelFound
                             || action > ActionsEnum::ActionDeviceNoAnswer)
                             return;
                         reports.append(action);
                         // The receiver keeps the records of 44, 45 and 48.
                         if (action == ActionsEnum::ActionOtherModelFound || action == ActionsEnum::ActionBootloaderDeviceFound
                             || action == ActionsEnum::ActionDeviceNoAnswer)
                             delete args;
                     });
    driver->createSysModController(QSerialPortInfo(), false);
    if (!driver->sysModsController) {
        Fuzz::check(reports == QList<int>{ActionsEnum::ActionDeviceNoAnswer}, "a port that does not open is reported silent");
        return 0;
    }
    zeroWaits(*driver);
    bool bootloaderAnswered = false;
    QObject::connect(driver->sysModsController->blp, &SysModBase::transferData, &context,
                     [&bootloaderAnswered](int, int message, QObject*) {
                         if (message == MessageEnum::MsgBlpQueryInfoCnf)
                             bootloaderAnswered = true;
                     });

    for (int step = 0; step < 48 && input.remaining_bytes() > 0; ++step) {
        if (input.ConsumeIntegralInRange<int>(0, 3) == 0) {
            Fuzz::runTimers(1);
        } else {
            const QByteArray bytes = lineBytes(input);
            // In chunks, as a serial port delivers them.
            for (int at = 0; at < bytes.size();) {
                const int n = input.ConsumeIntegralInRange<int>(1, 64);
                if (SysModUart* uart = driver->sysModsController ? driver->sysModsController->uart : nullptr)
                    uart->transferFromUart(bytes.mid(at, n), int(bytes.mid(at, n).size()));
                at += n;
            }
        }
        Fuzz::check(reports.size() <= 1, "a probe reports at most once");
    }
    // The rest of the waits run out.
    for (int round = 0; round < 16; ++round)
        Fuzz::runTimers(1);
    // TessorBrio and TessorCiva report nothing when only a bootloader answered.
    const bool bootloaderSilence = (kind == 1 || kind == 2) && bootloaderAnswered;
    Fuzz::check(reports.size() == 1 || (bootloaderSilence && reports.isEmpty()), "a probe whose waits ran out has reported once");
    driver.reset();
    line.drain();
    return 0;
}
