#pragma once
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
};
