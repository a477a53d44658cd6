// One whole TessorBrio synchronisation end to end, and its replay (the checks
// are the suite's, shared with the other platforms).
#include "WatchSyncSuite.h"

class TestWatchSync : public WatchSyncSuite
{
    Q_OBJECT
public:
    TestWatchSync()
        : WatchSyncSuite({QStringLiteral("brio"), QStringLiteral("BR/../07"), QStringLiteral("BR____07"),
                          RecordPlatform::brio(), QStringLiteral("TessorBrio")})
    {
    }
};

QTEST_MAIN(TestWatchSync)
#include "tst_watch_sync.moc"
#include "moc_WatchSyncSuite.cpp"
