#pragma once

// The download agent, running from RAM after the bootloader's run command: reports ready (B1), opens
// a transaction (AC), erases and writes the external flash (A9, AD, AF), writes and starts the
// application (A6, A2, A7, then A4 reboots into the application role), reads and writes the two flash
// status bytes (AE) and carries the tunnel to the connectivity chip (A8).

#include "ConnectivityChip.h"
#include "FirmwareFaults.h"
#include "FlashModel.h"
#include "Role.h"

#include <QHash>

class DownloadAgentRole : public Role {
public:
    explicit DownloadAgentRole(EmulatorCore& core);

    QString name() const override { return QStringLiteral("agent"); }
    void onPayload(const QByteArray& payload) override;
    QJsonObject dump() const override;
    void onActivated() override;

    const FlashModel& flash() const { return m_flash; }
    const ConnectivityChip& chip() const { return m_chip; }

private:
    // Counts the request and applies withhold-ack / reject; true when the request is to be handled.
    bool admit(const QString& key, char command);
    void answer(const QString& key, char command, int code);
    void handle(char command, const QByteArray& payload);
    void writeImages() const;

    FirmwareFaults m_faults;
    FlashModel m_flash;
    ConnectivityChip m_chip;
    QByteArray m_flashStatus = QByteArray(2, '\0');
    bool m_transaction = false;
    bool m_romStarted = false;
    QHash<QString, int> m_requests;
    QHash<QString, int> m_counters;
};
