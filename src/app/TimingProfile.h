#pragma once

// Every long wait of the program, in milliseconds, in one place. The defaults
// are the program's real values; tests shorten waits by assigning fields here
// (before they create the object that reads them) instead of reaching into
// timers. Objects read their interval when they create or start the timer.
struct TimingProfile
{
    // Device search.
    int deviceSearchInterval = 2000;
    int otherDeviceDelay = 1000;       // before a re-probe of a port with another driver

    // Watch drivers: probe delay after the port opened, per platform.
    int ardaProbeDelay = 4000;
    int brioProbeDelay = 2000;
    int civaProbeDelay = 2000;
    // Firmware update road.
    int bootloaderReady = 2000;        // after entering the bootloader
    int agentReady = 2000;             // for the download agent to report ready
    int agentSettle = 2000;            // after the agent began its transaction
    int agentStatusAnswer = 3000;      // for a running agent's answer to the flash-status question
    int connectivityOpenWait = 1000;   // after the tunnel to the connectivity chip was opened
    int connectivityRestart = 5000;    // before a failed connectivity transfer starts again
    int ardaRebootWait = 7000;         // after the run command, before identifying again
    int brioRebootWait = 10000;
    int civaRebootWait = 10000;
    int ardaAfterSyncWait = 5000;
    int brioAfterSyncWait = 10000;
    int civaAfterSyncWait = 10000;

    // Band drivers.
    int bandStartDelay = 2000;         // after the port opened, before the first probe
    int velaPeerAck = 5500;            // for an answer to a probe
    int velaXPeerAck = 7000;
    int bandBootloaderReady = 6000;    // after the bootloader command, before the transfer
    int bandTransferRestart = 5000;    // before a failed transfer starts again

    // Protocol modules.
    int dfuEraseWait = 7000;           // the chip erases before the first data packet
    int dfuPeerAck = 2000;             // for the chip's answer to each transfer packet
    int dapRequestPause = 50;          // the agent needs it between two download or tunnel requests
    int epoRestartDelay = 1000;        // before the assistance-data start is asked again
    int rcpDailyReplyWait = 10000;     // the daily-record count and the daily-data removal take the watch long
    int rcpTrackInfoReplyWait = 20000; // the watch counts an activity's track points before it answers

    // Service requests: above 0, every request's inactivity wait (their own values are 30 s to 90 s).
    int serviceInactivityOverride = 0;
    // A download that trickles or keeps stalling ends: from its first request on it
    // must bring at least the floor (in bytes, not ms) in every window.
    int downloadProgressWindow = 5 * 60 * 1000;
    int downloadProgressFloor = 1024;

    // Windows.
    int loginCheckInterval = 1000;     // between two looks at the detection before a login
    int updaterLaunchInterval = 1000;  // between two attempts to start the program updater

    // The credential store's answer to one call; past it the call goes on unwaited.
    int credentialStoreAnswer = 10000;

    static TimingProfile& current();
};
