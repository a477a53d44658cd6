#pragma once

// The long waits of the device search and the serial watch drivers, in ms.
// Defaults are the production values; tests shorten them here (and restore them).
struct DriverTiming
{
    int otherDeviceDelay = 1000;
    int probeDelayArda = 4000;
    int probeDelayBrio = 2000;
    int probeDelayCiva = 2000;
    int rebootWaitArda = 7000;
    int rebootWaitBrio = 10000;
    int rebootWaitCiva = 10000;
    int afterSyncWaitArda = 5000;
    int afterSyncWaitBrio = 10000;
    int afterSyncWaitCiva = 10000;
    int bootloaderReady = 2000;
    int agentReady = 2000;
    int agentSettle = 2000;
    int connectivityPeerAck = 1000;
    int connectivityRestart = 5000;

    static DriverTiming& current();
};
