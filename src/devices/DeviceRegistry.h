#pragma once
#include <functional>

class BaseDevice;

// Device type -> how to make its driver. The start-up code fills it, so the
// devices controller creates drivers without naming their classes.
class DeviceRegistry
{
public:
    using Creator = std::function<BaseDevice*()>;

    // Replaces an earlier creator of the same type; an empty creator removes it.
    static void registerCreator(int deviceType, Creator creator);
    // A new driver of that type, or null when none is registered.
    static BaseDevice* create(int deviceType);
    static bool has(int deviceType);
};
