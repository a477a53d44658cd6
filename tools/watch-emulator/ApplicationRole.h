#pragma once

// The watch running its application firmware: identity, enter-bootloader,
// removal list and command 00 (payloads starting 0x16, 0x12, 0x13, 0x00),
// and the data protocol (requests starting 0x17, replies 0x11 0x18 ...)
// served from a data set.

#include "DataSet.h"
#include "Role.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>

class ApplicationRole : public Role {
public:
    explicit ApplicationRole(EmulatorCore& core);

    QString name() const override { return QStringLiteral("application"); }
    void onPayload(const QByteArray& payload) override;
    QJsonObject dump() const override;
    void onActivated() override;

    DataSet& dataSet() { return m_data; }

private:
    void onProductInfo(const QByteArray& payload);
    void onData(const QByteArray& payload);
    void malformed(const QString& key, const QByteArray& payload);
    QByteArray dataReply(int iei, const QByteArray& rest = QByteArray()) const;
    QByteArray countReply(int iei, const QString& key, qint64 count) const;
    void removeActivities(const QList<qint64>& times);

    DataSet m_data;
    bool m_loaded = false;
    QString m_loadError;

    // What the watch was told, for the dump.
    QJsonArray m_syncedTimes;
    QJsonArray m_removedActivities;
    QJsonArray m_removalRequests;
    int m_removedDailyRecords = 0;
    int m_sessions = 0;
    int m_clearConfirms = 0;
    int m_command00 = 0;
    int m_enterBootloader = 0;
    int m_malformed = 0;
    int m_unknown = 0;
    QHash<QString, int> m_unsupported; // requests this model or version does not know
    int m_shortPointRequests = 0;
    int m_longPointRequests = 0;
    int m_activations = 0;
    // Knob bootloader-after-identity: identity answers before the watch runs
    // only its bootloader (0: never).
    int m_identitiesBeforeBootloader = 0;
    int m_identityAnswers = 0;
    // EPO upload.
    int m_epoStarts = 0;
    int m_epoBlocks = 0;
    int m_epoFinishes = 0;
    QByteArray m_epo;
};
