// A TessorBrio sync that goes wrong, end to end (the cases are the suite's).
#include "WatchSyncFaultsSuite.h"

class TestWatchSyncFaults : public WatchSyncFaultsSuite
{
    Q_OBJECT
public:
    TestWatchSyncFaults()
        : WatchSyncFaultsSuite(QStringLiteral("brio"), QStringLiteral("BR"))
    {
    }
};

QTEST_MAIN(TestWatchSyncFaults)
#include "tst_watch_sync_faults.moc"
#include "moc_WatchSyncFaultsSuite.cpp"
