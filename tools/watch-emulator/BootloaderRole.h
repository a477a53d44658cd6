#pragma once

// The watch's bootloader: announces itself with the ready byte 91 after a restart, answers the info
// request 81 with its model name, writes blocks (82) into RAM from 0x20002000 on and starts the loaded
// download agent on the run command 83 (role "agent").

#include "FirmwareFaults.h"
#include "Role.h"

#include <QHash>

class BootloaderRole : public Role {
public:
    static constexpr quint32 RamBase = 0x20002000;
    static constexpr quint32 RamEnd = 0x20020000;

    explicit BootloaderRole(EmulatorCore& core);

    QString name() const override { return QStringLiteral("bootloader"); }
    void onPayload(const QByteArray& payload) override;
    QJsonObject dump() const override;
    void onActivated() override;

    QByteArray ram() const { return m_ram; }

private:
    void answer(const QString& key, char command, int code);
    void onInfo(const QByteArray& payload);
    void onWrite(const QByteArray& payload);
    void onRun(const QByteArray& payload);
    int count(const QString& key) { return ++m_requests[key]; }

    FirmwareFaults m_faults;
    QString m_model;
    QByteArray m_ram;            // from RamBase up to the highest byte written since the last restart
    QHash<QString, int> m_requests;
    int m_activations = 0;
    int m_generation = 0;        // a delayed ready byte belongs to the restart that scheduled it
    int m_readySent = 0;
    int m_blocks = 0;
    int m_rejected = 0;
    int m_withheld = 0;
    int m_runs = 0;
    int m_badRuns = 0;
    int m_restarts = 0;
    int m_ignored = 0;
};
