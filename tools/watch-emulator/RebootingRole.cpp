// The watch between the download agent's closing command and its application: it takes nothing,
// answers nothing, and after --reboot-ms (0 by default) runs the application again. With the
// knob silent-after-reboot it never comes back, as a watch whose new firmware does not start.

#include "EmulatorCore.h"
#include "FirmwareFaults.h"
#include "Role.h"

#include <QTimer>

namespace {

class RebootingRole : public Role {
public:
    explicit RebootingRole(EmulatorCore& core)
        : Role(core)
        , m_faults(FirmwareFaults::fromKnobs(core.faults().other))
        , m_delayMs(core.optionMs(QStringLiteral("reboot-ms"), 0))
    {
    }

    QString name() const override { return QStringLiteral("rebooting"); }

    void onPayload(const QByteArray&) override { ++m_dropped; }

    void onActivated() override
    {
        const int reboot = ++m_reboots;
        core().logLine(QStringLiteral("watch reboots"));
        if (m_faults.silentAfterReboot) {
            core().logLine(QStringLiteral("watch stays silent after the reboot"));
            return;
        }
        auto start = [this, reboot] {
            // Only for the reboot that scheduled it.
            if (reboot == m_reboots && core().activeRole() == this)
                switchRole(QStringLiteral("application"));
        };
        if (m_delayMs <= 0)
            start();
        else
            QTimer::singleShot(m_delayMs, Qt::PreciseTimer, &core(), start);
    }

    QJsonObject dump() const override
    {
        return QJsonObject {
            {QStringLiteral("reboots"), m_reboots},
            {QStringLiteral("dropped"), m_dropped},
            {QStringLiteral("rebootMs"), m_delayMs},
            {QStringLiteral("silent"), m_faults.silentAfterReboot},
        };
    }

private:
    FirmwareFaults m_faults;
    int m_delayMs = 0;
    int m_reboots = 0;
    int m_dropped = 0;
};

RoleRegistration registration(QStringLiteral("rebooting"),
                              [](EmulatorCore& core) { return std::make_unique<RebootingRole>(core); });

} // namespace
