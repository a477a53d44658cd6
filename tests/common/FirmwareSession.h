#pragma once
// A firmware update end to end: the real DevicesController with the watch
// drivers and their protocol modules, the real ServersController with its
// clients, the watch emulator on a pseudo-terminal (found through
// QUORVA_EXTRA_PORTS) and the stand-in service over HTTPS. The session stands
// in for the windows: it records every message meant for them and answers the
// questions an update asks as a user who agrees would (download the new
// version, retry after an error; an update that may cost activities only when
// told to), and a sync's result with its counts.

#include "FakeService.h"
#include "WatchEmulator.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class BaseDevice;
class Cable;
class DevicesController;
class ServersController;

struct ViewMessage
{
    int action = 0;
    int done = -1;  // views 80 / 111; bytes received of a download's progress (101 to 105)
    int total = -1;
    int value = 0;  // maxRetries of views 84; the activities counted by views 118
    bool flag = false; // QDeviceBool of views 117
    int added = -1;    // views 53 / 54
    int index = -1;    // views 79: the activity being read, from 1
    QString failedAt;
};

// Takes the pages the program asks the desktop to open (an activity after an
// import), so no browser starts during a test.
class DroppedPages : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void open(const QUrl& url) { last = url; }

public:
    QUrl last;
};

class FirmwareSession
{
public:
    FirmwareSession();
    ~FirmwareSession();
    FirmwareSession(const FirmwareSession&) = delete;
    FirmwareSession& operator=(const FirmwareSession&) = delete;

    // Globals with a memory credential store, every driver registered, pages
    // for the desktop dropped, and, with shortWaits, the long waits of the road shortened (the chip's erase
    // wait included).
    static void setUpProgram(bool shortWaits = true);
    // The stand-in service's demo account as the signed-in user (uploads check it).
    // The search, probe and update waits, shortened for tests.
    static void shortenWaits();
    static void useDemoAccount();

    // Starts the stand-in service once for every session of a test program
    // (making its certificates takes a while) and points Globals at it.
    static FakeService* sharedService();
    // Stops it (a test's cleanupTestCase).
    static void stopSharedService();

    WatchEmulator emulator;
    // When set before startWatch, the program's port is this cable's, with the
    // emulator at its end (a watch changed there loses no port).
    std::unique_ptr<Cable> cable;
    FakeService* service = nullptr;
    std::unique_ptr<DevicesController> devices;
    std::unique_ptr<ServersController> servers;
    QList<ViewMessage> views;
    // The address of the offered firmware while its offer waits.
    QString offeredUrl;
    // The download a band's question asks for while it waits (0: none).
    int offeredBandDownload = 0;
    // The answer to a retry offer (views 82, 83).
    bool acceptRetries = true;
    // Whether the offer of a new firmware (views 18's notice, or a band's
    // question) is answered Yes at once; when false it waits, as a box the
    // user has not answered yet, until acceptOffer().
    bool answerOffers = true;
    // The answer to the question whether a watch whose activities cannot be
    // synchronised is updated all the same (views 118).
    bool acceptUpdateWithUnsyncedActivities = false;
    // Called for every message to the windows after it was recorded.
    std::function<void(const ViewMessage&)> onView;

    // Uses the shared service; false when it does not run.
    bool startService();
    // Starts the emulator and names its port (or the cable's) for the search.
    bool startWatch(const QStringList& arguments);
    // The port the program knows the watch by: the cable's, else the emulator's.
    QString portPath() const;
    void startControllers();
    // Starts the search and waits until a watch is filed.
    bool findWatch(int timeoutMs = 30000);
    BaseDevice* watch() const;

    // A request of a window to the devices controller.
    void ask(int action, QObject* args = nullptr);
    // Yes to the waiting offer of a new firmware: its download starts.
    void acceptOffer();
    // Waits until one of the actions reached the windows after message index `from`; its index, or -1.
    int waitForView(const QList<int>& actions, int from = 0, int timeoutMs = 60000) const;
    int count(int action) const;
    QList<int> actions() const;
    // Lets the event loop run for a while (nothing is awaited).
    static void idle(int ms);
    // Runs the event loop as the program does, asleep until something happens,
    // until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& done, int timeoutMs);

    // At the first transfer progress past `above` the watch is taken off the
    // cable (`seen` gets that progress first); set before the update starts.
    void takeOffAtProgress(int above, std::function<void(int done)> seen = nullptr);
    // Waits until it was taken off and the frame on its way went nowhere.
    bool waitUntilTakenOff(int timeoutMs);

    QJsonObject dump();

private:
    void route(int controller, int action, QObject* args);
    void download(const QString& url);
    void record(int action, QObject* args);

    bool takenOff = false;
};
