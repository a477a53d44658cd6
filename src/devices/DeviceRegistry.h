#pragma once
#include <QByteArray>
#include <QList>

#include <functional>

class BaseDevice;

// Device type -> how to create its driver. Filled by the start-up code, the one
// place that names the driver classes; DevicesController creates every driver
// through it.
class DeviceRegistry
{
public:
    using Creator = std::function<BaseDevice*()>;

    static void registerCreator(int deviceType, Creator creator);
    // A new driver of that type (owned by the caller), or null when none is registered.
    static BaseDevice* create(int deviceType);
    static bool has(int deviceType);
    static QList<int> registeredTypes();

    // Whether a mounted volume is the disk-mode watch, by the low 32 bits of its
    // size and its file-system type; the disk-mode driver's own test.
    using VolumeTest = std::function<bool(quint32 capacity, const QByteArray& fileSystemType)>;
    static void registerDiskModeTest(VolumeTest test);
    // False when no test is registered (no disk-mode driver in this program).
    static bool isDiskModeVolume(quint32 capacity, const QByteArray& fileSystemType);
};
