#include "BaseDevice.h"
#include "Composition.h"
#include "DeviceRegistry.h"
#include "DevicesController.h"
#include "Globals.h"
#include "ModelTable.h"
#include "TestSupport.h"

#include <QtTest>

#include <memory>

// What the start-up code registers: every device type the program makes gives
// a driver of the class and type its model row names; KavrelPilot and the five
// generic models, which nothing makes, have no creator.
class TestDeviceRegistry : public QObject
{
    Q_OBJECT

    static bool isUnmadeVariant(int type)
    {
        return type >= BaseDevice::DeviceKavrelPilot && type <= BaseDevice::DeviceVelaWatchGeneric;
    }

private Q_SLOTS:
    void initTestCase()
    {
        static TestSupport::MemorySecretStore store;
        Globals::setSecretStoreForConstruction(&store);
        registerComponents();
    }

    void drivers_data()
    {
        QTest::addColumn<int>("type");
        for (const ModelInfo& m : ModelTable::all()) {
            if (!isUnmadeVariant(m.deviceType))
                QTest::addRow("%d %s", m.deviceType, m.className) << m.deviceType;
        }
    }

    void drivers()
    {
        QFETCH(int, type);
        const ModelInfo* model = ModelTable::byType(type);
        QVERIFY2(DeviceRegistry::has(type), model->className);
        std::unique_ptr<BaseDevice> device(DeviceRegistry::create(type));
        QVERIFY(device);
        QCOMPARE(device->metaObject()->className(), model->className);
        QCOMPARE(device->deviceType, type);
        // The model-choice windows create types 1 to 7 only.
        std::unique_ptr<BaseDevice> created(DevicesController::instance()->createDevice(type));
        if (type >= BaseDevice::DeviceTessorArda && type <= BaseDevice::DeviceTessorCivaPlus) {
            QVERIFY(created);
            QCOMPARE(created->metaObject()->className(), model->className);
        } else {
            QVERIFY(!created);
        }
    }

    void variantsAreNotMade()
    {
        for (int type = BaseDevice::DeviceKavrelPilot; type <= BaseDevice::DeviceVelaWatchGeneric; ++type) {
            QVERIFY2(!DeviceRegistry::has(type), qPrintable(QString::number(type)));
            QVERIFY(!DeviceRegistry::create(type));
            QVERIFY(!DevicesController::instance()->createDevice(type));
        }
    }

    void onlyKnownTypes()
    {
        for (int type : DeviceRegistry::registeredTypes())
            QVERIFY2(ModelTable::byType(type), qPrintable(QString::number(type)));
        QVERIFY(!DeviceRegistry::create(0));
        QVERIFY(!DevicesController::instance()->createDevice(0));
        QVERIFY(!DevicesController::instance()->createDevice(15));
    }

    // The search asks the disk-mode driver's own test about each volume.
    void diskModeVolume()
    {
        QVERIFY(DeviceRegistry::isDiskModeVolume(0xFE0000, "FAT"));
        QVERIFY(!DeviceRegistry::isDiskModeVolume(0xFE0000, "vfat"));
    }
};

QTEST_MAIN(TestDeviceRegistry)
#include "tst_deviceregistry.moc"
