#pragma once
// A band driver against the watch emulator's band role over its
// pseudo-terminal: the emulator plays the band, the test plays the controllers
// (what the driver sends on the controller bus is recorded).

#include "DriverBus.h"
#include "Vela.h"
#include "VelaX.h"
#include "WatchEmulator.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTest>

#include <memory>

struct BandSession
{
    WatchEmulator emulator;
    std::unique_ptr<BandDevice> band;
    std::unique_ptr<DriverBus> bus;

    ~BandSession()
    {
        // The driver first: it closes its port before the emulator goes.
        bus.reset();
        band.reset();
        emulator.stop();
    }

    // Starts the emulator as a band and opens the driver on its port.
    bool start(int type, const QStringList& arguments, bool probe = true)
    {
        if (!emulator.start(QStringList{"--mode", "band"} + arguments))
            return false;
        if (type == BaseDevice::DeviceVelaX)
            band = std::make_unique<VelaX>();
        else
            band = std::make_unique<Vela>();
        bus = std::make_unique<DriverBus>(band.get());
        band->systemLocation = emulator.portPath();
        band->createSysModController(QSerialPortInfo(), !probe);
        return band->sysModsController != nullptr;
    }

    bool waitForReport(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([this] { return !bus->reports().isEmpty(); }, timeoutMs);
    }

    bool waitForViews(int action, int count = 1, int timeoutMs = 30000)
    {
        return QTest::qWaitFor([&] { return bus->of(ControllersEnum::ControllerViews, action).size() >= count; },
                               timeoutMs);
    }

    QJsonObject bandState() { return emulator.dumpJson().value("roles").toObject().value("band").toObject(); }

    // The band's log as "event@speed", only the given events.
    static QStringList events(const QJsonObject& band, const QStringList& kinds)
    {
        QStringList out;
        for (const QJsonValue& v : band.value("log").toArray()) {
            const QJsonObject e = v.toObject();
            const QString event = e.value("event").toString();
            if (kinds.contains(event))
                out << QStringLiteral("%1@%2").arg(event).arg(e.value("speed").toInt());
        }
        return out;
    }
};
