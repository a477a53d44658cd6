#include "DeviceRegistry.h"

#include <QMap>

namespace {

QMap<int, DeviceRegistry::Creator>& creators()
{
    static QMap<int, DeviceRegistry::Creator> table;
    return table;
}

} // namespace

void DeviceRegistry::registerCreator(int deviceType, Creator creator)
{
    creators().insert(deviceType, std::move(creator));
}

BaseDevice* DeviceRegistry::create(int deviceType)
{
    const auto it = creators().constFind(deviceType);
    return it == creators().constEnd() ? nullptr : (*it)();
}

bool DeviceRegistry::has(int deviceType)
{
    return creators().contains(deviceType);
}

QList<int> DeviceRegistry::registeredTypes()
{
    return creators().keys();
}
