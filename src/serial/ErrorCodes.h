#pragma once

// Every error code of the module bus and the drivers: family << 16 | number.
// Modules raise them with errorMessage(code, text); the drivers' reaction
// tables decide what follows.
namespace ErrorCodes {

enum Family {
    ErrFamilyBlp = 1,  // bootloader module
    ErrFamilyRcp = 2,  // data module, replay and the drivers' data checks
    ErrFamilyDap = 3,  // download-agent module and the connectivity transfer
    ErrFamilyArda = 5, // the drivers' own errors (also a missing application image)
    ErrFamilyBrio = 6,
    ErrFamilyCiva = 7,
};

constexpr int errorCode(int family, int number)
{
    return (family << 16) | number;
}

constexpr int family(int code)
{
    return (code >> 16) & 0xFFFF;
}

enum Code : int {
    ErrBlpWrongState = errorCode(ErrFamilyBlp, 1),
    ErrBlpAgentInfoTimeout = errorCode(ErrFamilyBlp, 2),
    ErrBlpWriteTimeout = errorCode(ErrFamilyBlp, 3),
    // No run timeout exists; the code marks an agent image that cannot be read or is empty.
    ErrBlpAgentImageUnreadable = errorCode(ErrFamilyBlp, 4),
    ErrBlpTimeout = errorCode(ErrFamilyBlp, 5),
    ErrBlpAgentInfoFailed = errorCode(ErrFamilyBlp, 6),
    ErrBlpNoBootloader = errorCode(ErrFamilyBlp, 7),
    ErrBlpWriteFailed = errorCode(ErrFamilyBlp, 8),
    // The agent transfer's info answer named another bootloader than the one
    // this watch's update expects: nothing of the agent went (the text is the name).
    ErrBlpOtherBootloader = errorCode(ErrFamilyBlp, 9),

    ErrRcpBusy = errorCode(ErrFamilyRcp, 1),
    ErrRcpDataInconsistent = errorCode(ErrFamilyRcp, 2),
    ErrRcpTimeout = errorCode(ErrFamilyRcp, 3),
    ErrRcpUnknownRecord = errorCode(ErrFamilyRcp, 4),

    // An image to download that cannot be read, or an empty application image.
    ErrDapImageUnreadable = errorCode(ErrFamilyDap, 1),
    // Raised by the drivers: the agent never reported ready.
    ErrDapAgentReadyTimeout = errorCode(ErrFamilyDap, 2),
    ErrDapBeginTransactionTimeout = errorCode(ErrFamilyDap, 3),
    ErrDapExtFlashTimeout = errorCode(ErrFamilyDap, 4),
    ErrDapAppDownloadTimeout = errorCode(ErrFamilyDap, 5),
    // Raised by the drivers: every attempt of the connectivity transfer failed.
    ErrConnectivityUpgradeTimeout = errorCode(ErrFamilyDap, 7),
    ErrDapBeginTransactionRejected = errorCode(ErrFamilyDap, 8),
    ErrDapExtFlashWriteFailed = errorCode(ErrFamilyDap, 9),
    ErrDapExtFlashEraseRejected = errorCode(ErrFamilyDap, 10),
    ErrDapAppDownloadRejected = errorCode(ErrFamilyDap, 11),

    ErrAppImageMissing = errorCode(ErrFamilyArda, 2),
    ErrArdaDeviceError = errorCode(ErrFamilyArda, 3),
    ErrBrioDeviceError = errorCode(ErrFamilyBrio, 1),
    ErrCivaDeviceError = errorCode(ErrFamilyCiva, 1),
};

} // namespace ErrorCodes
