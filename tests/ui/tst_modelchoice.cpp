#include "ActionsEnum.h"
#include "BaseDevice.h"
#include "BootloaderDeviceWindow.h"
#include "Composition.h"
#include "ControllersEnum.h"
#include "DevicesController.h"
#include "EventArgs.h"
#include "Globals.h"
#include "MainWindow.h"
#include "MyCheckBtn.h"
#include "PtyPeer.h"
#include "QDeviceRadioButton.h"
#include "SelectDeviceWindow.h"
#include "SingleObject.h"
#include "TestSupport.h"
#include "TimingProfile.h"
#include "UiDriver.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <map>
#include <memory>

// The two model-choice windows on their own: selection, pictures, language,
// their copy of the device record, and what they do when nothing can be set up.
class TestModelChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { window = BootloaderDeviceWindow::instance(); }

    void freshWindowChoosesNothing()
    {
        QCOMPARE(window->size(), QSize(493, 367));
        QCOMPARE(window->checkButtons.size(), 5);
        QList<int> types;
        for (MyCheckBtn* button : window->checkButtons) {
            QVERIFY(!button->isChecked());
            types << button->deviceType();
            QCOMPARE(button->x(), 150);
        }
        QCOMPARE(types, (QList<int>{1, 3, 4, 7, 6}));
        window->show();
        QTest::mouseClick(window->updateButton, Qt::LeftButton);
        QVERIFY(window->isVisible());
        QVERIFY(!SingleObject<MainWindow>::exists());
    }

    void oneChoiceAtATime()
    {
        MyCheckBtn* brio = window->checkButtons.at(1);
        MyCheckBtn* civa = window->checkButtons.at(2);
        QTest::mouseClick(brio, Qt::LeftButton);
        QTest::mouseClick(civa, Qt::LeftButton);
        QVERIFY(!brio->isChecked());
        QVERIFY(civa->isChecked());
        QTest::mouseClick(civa, Qt::LeftButton);
        QVERIFY(civa->isChecked());
        int checked = 0;
        for (MyCheckBtn* button : window->checkButtons)
            checked += button->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        // The checked picture is shown at its own size.
        const QImage picture(QStringLiteral(":/resources/login_5.png"));
        QCOMPARE(civa->iconSize(), picture.size());
        QCOMPARE(civa->geometry(), QRect(QPoint(150, 209), picture.size()));
        QCOMPARE(brio->iconSize(), QImage(QStringLiteral(":/resources/login_4.png")).size());
    }

    void language_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("background");
        QTest::newRow("zh_TW") << "zh_TW" << ":/resources/zh_TW/bootBG.png";
        QTest::newRow("ja_JP") << "ja_JP" << ":/resources/ja_JP/bootBG.png";
        QTest::newRow("unknown") << "fr_FR" << ":/resources/en_US/bootBG.png";
        QTest::newRow("en_US") << "en_US" << ":/resources/en_US/bootBG.png";
    }
    void language()
    {
        QFETCH(QString, lang);
        QFETCH(QString, background);
        Globals::instance()->lang = lang;
        window->updateLanguage();
        QCOMPARE(window->backgroundImage, background);
        QVERIFY(window->updateButton->styleSheet().contains(":/resources/" + lang + "/P_Updata-Tessor.png"));
        Globals::instance()->lang = QStringLiteral("en_US");
    }

    void keepsItsOwnRecord()
    {
        auto* record = new EventArgsDevice();
        record->portName = QStringLiteral("/dev/pts/7");
        record->modelCode = QStringLiteral("boot");
        record->systemLocation = QStringLiteral("/dev/pts/7");
        window->setDevice(record);
        delete record;
        QCOMPARE(window->device->portName, QStringLiteral("/dev/pts/7"));
        QCOMPARE(window->device->modelCode, QStringLiteral("boot"));
    }

    void warning()
    {
        BoxAnswerer answerer;
        window->showBootloaderWarning();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().icon, int(QMessageBox::Critical));
        QCOMPARE(answerer.boxes.first().parentClass, QStringLiteral("BootloaderDeviceWindow"));
        QVERIFY(answerer.boxes.first().text.startsWith(
            QStringLiteral("Please select the correct device very carefully (kindly read the name of your watch")));
    }

    // Nothing to set up (no watch in bootloader mode): the window stays, with an
    // Error line, and no main window appears.
    void nothingToSetUp()
    {
        QTest::mouseClick(window->checkButtons.at(4), Qt::LeftButton);
        const int before = TestSupport::logLines(Globals::instance()->logFilePath).size();
        QTest::mouseClick(window->updateButton, Qt::LeftButton);
        QVERIFY(window->isVisible());
        QVERIFY(!SingleObject<MainWindow>::exists());
        const QStringList lines = TestSupport::logLines(Globals::instance()->logFilePath).mid(before);
        QCOMPARE(lines.filter(QStringLiteral("[Error]")).size(), 1);
    }

    void selectDeviceWindow()
    {
        QWidget parent;
        EventArgsDevice record;
        record.portName = QStringLiteral("/dev/pts/9");
        SelectDeviceWindow dialog(&parent, &record);
        QVERIFY(dialog.windowFlags().testFlag(Qt::Dialog));
        const auto radios = dialog.groupBox->findChildren<QDeviceRadioButton*>();
        QCOMPARE(radios.size(), 5);
        QStringList labels;
        QList<int> types;
        for (QDeviceRadioButton* radio : radios) {
            labels << radio->text();
            types << radio->deviceType();
        }
        QCOMPARE(labels, (QStringList{"Tessor Arda", "Tessor Brio", "Tessor Civa", "Tessor Civa Plus",
                                      "Quorva VelaWatch"}));
        QCOMPARE(types, (QList<int>{1, 3, 4, 7, 6}));
        QVERIFY(radios.first()->isChecked());
        QCOMPARE(dialog.okButton->text(), QStringLiteral("OK"));
        QVERIFY(dialog.groupBox->findChild<QLabel*>()->text()
                == QStringLiteral("Please select your device to update firmware again."));
        QCOMPARE(dialog.device->portName, QStringLiteral("/dev/pts/9"));
        dialog.show();
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
        QVERIFY(dialog.isVisible()); // nothing could be set up
    }

    // Two watches wait in their bootloaders: the choice goes to the one the
    // window was shown for, not to the first the devices controller lists.
    void choiceGoesToTheWindowsOwnWatch()
    {
        registerComponents();
        PtyPeer first;
        PtyPeer second;
        QVERIFY(first.isValid() && second.isValid());
        DevicesController* devices = DevicesController::instance();
        for (const PtyPeer* port : {&first, &second}) {
            auto* record = new EventArgsDevice();
            record->portName = record->systemLocation = port->path();
            devices->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                    ActionsEnum::ActionBootloaderDeviceFound, record);
        }
        EventArgsDevice shownFor;
        shownFor.portName = shownFor.systemLocation = second.path();
        window->setDevice(&shownFor);
        window->show();
        QTest::mouseClick(window->checkButtons.at(4), Qt::LeftButton); // VelaWatch
        QTest::mouseClick(window->updateButton, Qt::LeftButton);

        const BaseDevice* chosen = window->device->device;
        const QString chosenPort = chosen ? chosen->portName : QStringLiteral("none");
        const bool firstUntouched = devices->firstBootloaderDevice()->device == nullptr;
        const bool windowHidden = !window->isVisible();
        const bool mainShown = SingleObject<MainWindow>::exists() && MainWindow::instance()->isVisible();
        const int type = chosen ? chosen->deviceType : 0;
        if (SingleObject<MainWindow>::exists())
            MainWindow::instance()->hide();
        devices->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                ActionsEnum::ActionClearBootloaderDevices, nullptr);
        QCOMPARE(chosenPort, second.path());
        QCOMPARE(type, int(BaseDevice::DeviceVelaWatch));
        QVERIFY(firstUntouched);
        QVERIFY(windowHidden);
        QVERIFY(mainShown);
    }

    // The window's watch has left its port. The choice forces a model's
    // firmware on whatever watch it goes to, so it follows another record
    // only where that can be no other watch: its port was first listed after
    // the window's port left, it is the only such record, no other watch met
    // in its bootloader left since the window's was met, and its bootloader
    // gave the same name. Otherwise the window stays.
    void choiceFollowsAMovedWatch_data()
    {
        // What happens, in order: "=X" port X is listed; "+X" it is listed and a
        // watch is met there in its bootloader, which gives the name "brio"
        // ("+X/name": that name); "-X" X leaves the list; "?X" X is listed as a
        // USB-to-UART port, so the search probes it, and holds its listings
        // until the probe round ends; "!X" that round ends, X parked. The
        // window is shown for the first watch met on A.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("chosenOn"); // empty: the window stays
        QTest::newRow("met again after it left") << QStringList{"+A", "-A", "+B"} << "B";
        QTest::newRow("met again, its bootloader named otherwise") << QStringList{"+A", "-A", "+B/civa"} << "";
        QTest::newRow("met again, no name either time") << QStringList{"+A/", "-A", "+B/"} << "";
        QTest::newRow("two met after it left") << QStringList{"+A", "-A", "+B", "+C"} << "";
        QTest::newRow("another met before it left") << QStringList{"+A", "+B", "-A"} << "";
        QTest::newRow("another listed before it left, met after")
            << QStringList{"+A/civa", "=B", "-A", "+B/civa"} << "";
        QTest::newRow("one before, one after") << QStringList{"+A", "+B", "-A", "+C"} << "C";
        QTest::newRow("the one after left too") << QStringList{"+A", "-A", "+B", "-B"} << "";
        QTest::newRow("back on its own port") << QStringList{"+A", "+B", "-A", "+A"} << "A";
        QTest::newRow("another left first, then it, one met")
            << QStringList{"+A", "+B", "-B", "-A", "+C"} << "";
        QTest::newRow("it left first, then another, one met")
            << QStringList{"+A", "+B", "-A", "-B", "+C"} << "";
        QTest::newRow("another moved while it was away")
            << QStringList{"+A/brio", "+B/civa", "-A", "-B", "+C/civa"} << "";
        QTest::newRow("another left before it was met") << QStringList{"+B", "-B", "+A", "-A", "+C"} << "C";
        // B came while A was still there, but the listing that notices both
        // is the first after the hold: B counts as listed before A left.
        QTest::newRow("another listed while a probe held the listings, met after it left")
            << QStringList{"+A", "?C", "=B", "-A", "!C", "+B"} << "";
        QTest::newRow("met again after it left, while a probe held the listings")
            << QStringList{"+A", "?C", "-A", "!C", "+B"} << "B";
    }

    void choiceFollowsAMovedWatch()
    {
        QFETCH(QStringList, events);
        QFETCH(QString, chosenOn);
        registerComponents();
        DevicesController* devices = DevicesController::instance();
        std::map<QString, std::unique_ptr<PtyPeer>> peers;
        for (const char* name : {"A", "B", "C"}) {
            peers[QLatin1String(name)] = std::make_unique<PtyPeer>();
            QVERIFY(peers[QLatin1String(name)]->isValid());
        }
        // The ports listed; described so that the search never probes them,
        // but for those a row has probed.
        QStringList listed;
        QStringList probed;
        devices->setPortLister([&]() {
            QList<Platform::SerialPortEntry> entries;
            for (const QString& name : qAsConst(listed)) {
                const QString path = peers[name]->path();
                const QString description = probed.contains(name) ? QStringLiteral("USB to UART")
                                                                  : QStringLiteral("USB Serial Device");
                entries.append({path, path, description, QSerialPortInfo()});
            }
            return entries;
        });
        // A silent port's probe round (a watch, then the two bands), quick.
        const TimingProfile timing = TimingProfile::current();
        const auto restoreTiming = qScopeGuard([timing] { TimingProfile::current() = timing; });
        TimingProfile::current().ardaProbeDelay = 50;
        TimingProfile::current().otherDeviceDelay = 50;
        TimingProfile::current().bandStartDelay = 50;
        TimingProfile::current().velaPeerAck = 200;
        TimingProfile::current().velaXPeerAck = 200;
        const int logMark = TestSupport::logLines(Globals::instance()->logFilePath).size();
        bool shown = false;
        for (const QString& event : events) {
            const QString name = event.mid(1, 1);
            if (event.startsWith(QLatin1Char('!'))) {
                const QString parked = QStringLiteral("No known device answers on ") + peers[name]->path();
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return !TestSupport::logLines(Globals::instance()->logFilePath).mid(logMark).filter(parked).isEmpty();
                    },
                    30000));
            } else if (event.startsWith(QLatin1Char('-'))) {
                listed.removeAll(name);
            } else if (!listed.contains(name)) {
                listed.append(name);
            }
            if (event.startsWith(QLatin1Char('?')))
                probed.append(name);
            // A watch is met only on a port a listing saw.
            devices->searchDevice();
            if (!event.startsWith(QLatin1Char('+')))
                continue;
            auto* record = new EventArgsDevice();
            record->portName = record->systemLocation = peers[name]->path();
            record->bootloaderName = event.contains(QLatin1Char('/')) ? event.section(QLatin1Char('/'), 1)
                                                                      : QStringLiteral("brio");
            devices->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                    ActionsEnum::ActionBootloaderDeviceFound, record);
            // Shown for the first watch met on A, as the views do: with the controller's record.
            if (name == QLatin1String("A") && !shown) {
                window->setDevice(record);
                shown = true;
            }
        }
        QVERIFY(shown);
        window->show();
        QTest::mouseClick(window->checkButtons.at(1), Qt::LeftButton); // TessorBrio
        const int before = TestSupport::logLines(Globals::instance()->logFilePath).size();
        QTest::mouseClick(window->updateButton, Qt::LeftButton);

        const QString windowPort = window->device->portName;
        const bool windowShown = window->isVisible();
        const bool mainShown = SingleObject<MainWindow>::exists() && MainWindow::instance()->isVisible();
        // The window's record names the chosen driver only once the choice succeeded.
        const BaseDevice* chosen = windowShown ? nullptr : window->device->device;
        const QString chosenPort = chosen ? chosen->portName : QString();
        const int errors = TestSupport::logLines(Globals::instance()->logFilePath).mid(before).filter(QStringLiteral("[Error]")).size();
        window->hide();
        if (SingleObject<MainWindow>::exists())
            MainWindow::instance()->hide();
        devices->setPortLister(nullptr);
        if (chosenOn.isEmpty()) {
            QCOMPARE(windowPort, peers["A"]->path());
            QVERIFY(windowShown);
            QVERIFY(!mainShown);
            QCOMPARE(errors, 1);
            // Nothing was set up on any watch.
            QCOMPARE(devices->connectedDeviceCount(), 0);
        } else {
            QCOMPARE(windowPort, peers[chosenOn]->path());
            QCOMPARE(chosenPort, peers[chosenOn]->path());
            QVERIFY(!windowShown);
            QVERIFY(mainShown);
            QCOMPARE(errors, 0);
        }
    }

    // The drivers set up here hold their ports open: they go, and close them,
    // after each test.
    void cleanup()
    {
        if (SingleObject<DevicesController>::exists())
            DevicesController::instance()->handleControllersCommunication(ControllersEnum::ControllerDevices,
                                                                          ActionsEnum::ActionResetDevices, nullptr);
    }

private:
    BootloaderDeviceWindow* window = nullptr;
};

QUORVA_WINDOWS_TEST_MAIN(TestModelChoice)

#include "tst_modelchoice.moc"
