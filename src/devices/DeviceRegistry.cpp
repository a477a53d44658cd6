/*
 * Keeps a program-wide table from device type to a function that builds its driver, plus one
 * optional disk-mode volume test. Both are function-local statics, so they exist from first use
 * whatever the static initialisation order, and registering again replaces the earlier entry.
 */
#include "DeviceRegistry.h"

#include <QMap>

namespace {

QMap<int, DeviceRegistry::Creator>& creators()
{
    static QMap<int, DeviceRegistry::Creator> table;
    return table;
}

DeviceRegistry::VolumeTest& diskModeTest()
{
    static DeviceRegistry::VolumeTest test;
    return test;
}

} // namespace

void DeviceRegistry::registerCreator(int deviceType, Creator creator)
{
    creators().insert(deviceType, std::move(creator));
}

BaseDevice* DeviceRegistry::create(int deviceType)
{
    const auto it = creators().constFind(deviceType);
    // An unregistered type yields null without calling any creator.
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

void DeviceRegistry::registerDiskModeTest(VolumeTest test)
{
    diskModeTest() = std::move(test);
}

bool DeviceRegistry::isDiskModeVolume(quint32 capacity, const QByteArray& fileSystemType)
{
    const VolumeTest& test = diskModeTest();
    // An empty test answers false, so calling the empty std::function, which would throw
    // bad_function_call, is never attempted.
    return test && test(capacity, fileSystemType);
}
