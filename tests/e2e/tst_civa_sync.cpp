// One whole TessorCiva synchronisation end to end, and its replay in local-file
// mode with "LocalFileDeviceType" "TessorCiva" (the checks are the suite's).
#include "WatchSyncSuite.h"

class TestCivaSync : public WatchSyncSuite
{
    Q_OBJECT
public:
    TestCivaSync()
        : WatchSyncSuite({QStringLiteral("civa"), QStringLiteral("CV 1/2:3"), QStringLiteral("CV_1_2_3"),
                          RecordPlatform::civa(), QStringLiteral("TessorCiva")})
    {
    }
};

QTEST_MAIN(TestCivaSync)
#include "tst_civa_sync.moc"
#include "moc_WatchSyncSuite.cpp"
