/*
 * Gives every module-bus message an int code, used as the message argument of transferData() and
 * of each module's handleEvent(). The class only holds constants and cannot be instantiated. The
 * codes fall into groups by prefix: serial and frame data, Blp, Dap, progress indications, Pcp and
 * Rcp.
 */
#pragma once
#include <QObject>

// Message codes of the module bus.
class MessageEnum : public QObject
{
    Q_OBJECT
public:
    static constexpr int MsgDfuResultInd = 0;
    // Raw serial bytes: SysModCup emits 13 with an encoded frame towards the serial module, and
    // takes 14 as received bytes to unframe.
    static constexpr int MsgUartDataReq = 13;
    static constexpr int MsgUartDataInd = 14;
    // SysModBlp and SysModDap send 21 with a payload for SysModCup to frame; SysModCup delivers
    // each checked frame payload as 22.
    static constexpr int MsgCupDataReq = 21;
    static constexpr int MsgCupDataInd = 22;

    // The Req and Cnf codes of this group are neighbours, 63 and 64, 66 and 67. SysModBlp handles
    // 62, 63 and 66, and emits 64, 67 and 101.
    static constexpr int MsgBlpStartReq = 62;
    static constexpr int MsgBlpQueryInfoReq = 63;
    static constexpr int MsgBlpQueryInfoCnf = 64;
    static constexpr int MsgBlpTransferDownloadAgentReq = 66;
    // SysModBlp emits 67 when the last agent block is acknowledged, just before the run command
    // leaves.
    static constexpr int MsgBlpTransferDownloadAgentCnf = 67;
    static constexpr int MsgBlpReadyInd = 101;

    // Not every Dap pair is a pair of neighbours: the answer to 76 is 98.
    static constexpr int MsgDapStartReq = 71;
    static constexpr int MsgDapBeginTransactionReq = 72;
    static constexpr int MsgDapBeginTransactionCnf = 73;
    static constexpr int MsgDapDownloadAssetsReq = 74;
    static constexpr int MsgDapDownloadAssetsCnf = 75;
    static constexpr int MsgDapDownloadAppReq = 76;
    // 84 carries tunnel data out to the agent, and 103 carries the tunnel data received from it.
    static constexpr int MsgDapTunnelDataReq = 84;
    static constexpr int MsgDapCommandAaReq = 86;
    static constexpr int MsgDapCommandAbReq = 87;
    static constexpr int MsgDapReadFlashStatusReq = 89;
    static constexpr int MsgDapReadFlashStatusCnf = 90;
    static constexpr int MsgDapWriteFlashStatusReq = 91;
    static constexpr int MsgDapWriteFlashStatusCnf = 92;
    static constexpr int MsgDapExtFlashChipEraseReq = 95;
    static constexpr int MsgDapExtFlashChipEraseCnf = 96;
    static constexpr int MsgDapDownloadAppCnf = 98;
    // SysModDap emits 102 towards EndpointBlp when the agent reports ready.
    static constexpr int MsgDapReadyInd = 102;
    static constexpr int MsgDapTunnelDataInd = 103;

    // SysModDap sends 800 with the byte count of each block.
    static constexpr int MsgUpgradeProgressInd = 800;
    static constexpr int MsgEpoProgressInd = 801;
    static constexpr int MsgDeviceRebootedInd = 802;

    static constexpr int MsgPcpEnterBootloaderReq = 600;
    static constexpr int MsgPcpDeviceInfoReq = 601;
    static constexpr int MsgPcpDeviceInfoCnf = 602;
    static constexpr int MsgPcpRemoveActivitiesReq = 603;
    static constexpr int MsgPcpRemoveActivitiesCnf = 604;
    static constexpr int MsgPcpCommand00Req = 605;

    // The Rcp codes run without gaps from 700 to 744.
    static constexpr int MsgRcpActivityListReq = 700;
    static constexpr int MsgRcpActivityHeaderInd = 701;
    static constexpr int MsgRcpActivityCountInd = 702;
    static constexpr int MsgRcpActivitySummaryReq = 703;
    static constexpr int MsgRcpActivitySummaryInd = 704;
    static constexpr int MsgRcpMultisportSummaryInd = 705;
    static constexpr int MsgRcpLapsReq = 706;
    static constexpr int MsgRcpLapInd = 707;
    static constexpr int MsgRcpLapCountInd = 708;
    static constexpr int MsgRcpGpsInfoReq = 709;
    static constexpr int MsgRcpGpsCountInd = 710;
    static constexpr int MsgRcpGpsDataShortReq = 711;
    static constexpr int MsgRcpGpsDataReq = 712;
    static constexpr int MsgRcpGpsPointInd = 713;
    static constexpr int MsgRcpGpsEndInd = 714;
    static constexpr int MsgRcpActivityLogCreateInd = 715;
    static constexpr int MsgRcpActivityLogOpenInd = 716;
    static constexpr int MsgRcpActivityRawDataInd = 717;
    static constexpr int MsgRcpActivityLogCloseInd = 718;
    static constexpr int MsgRcpDailyLogOpenInd = 719;
    static constexpr int MsgRcpDailyRawDataInd = 720;
    static constexpr int MsgRcpDailyLogCloseInd = 721;
    static constexpr int MsgRcpSyncTimeReq = 722;
    static constexpr int MsgRcpSyncTimeCnf = 723;
    static constexpr int MsgRcpDailyDataCountReq = 724;
    static constexpr int MsgRcpDailyDataCountInd = 725;
    static constexpr int MsgRcpDailyDataReq = 726;
    static constexpr int MsgRcpSleepRecordInd = 727;
    static constexpr int MsgRcpDailyRecordInd = 728;
    static constexpr int MsgRcpDailyDataEndInd = 729;
    static constexpr int MsgRcpRemoveDailyDataReq = 730;
    static constexpr int MsgRcpRemoveDailyDataCnf = 731;
    static constexpr int MsgRcpBeginSessionReq = 732;
    static constexpr int MsgRcpBeginSessionCnf = 733;
    static constexpr int MsgRcpConfirmClearReq = 734;
    static constexpr int MsgRcpConfirmClearCnf = 735;
    static constexpr int MsgRcpRemoveActivityReq = 736;
    static constexpr int MsgRcpRemoveActivityCnf = 737;
    static constexpr int MsgRcpEpoStartReq = 738;
    static constexpr int MsgRcpEpoStartCnf = 739;
    static constexpr int MsgRcpEpoDataReq = 740;
    static constexpr int MsgRcpEpoDataEndInd = 741;
    static constexpr int MsgRcpEpoFinishReq = 742;
    static constexpr int MsgRcpEpoFinishCnf = 743;
    static constexpr int MsgRcpIei40Req = 744;

private:
    // Deleted and private, so code can only name the constants, as in MessageEnum::MsgCupDataReq.
    MessageEnum() = delete;
};
