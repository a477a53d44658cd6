// A TessorCiva sync that goes wrong, end to end (the cases are the suite's).
#include "WatchSyncFaultsSuite.h"

class TestCivaSyncFaults : public WatchSyncFaultsSuite
{
    Q_OBJECT
public:
    TestCivaSyncFaults()
        : WatchSyncFaultsSuite(QStringLiteral("civa"), QStringLiteral("CV"))
    {
    }
};

QTEST_MAIN(TestCivaSyncFaults)
#include "tst_civa_sync_faults.moc"
#include "moc_WatchSyncFaultsSuite.cpp"
