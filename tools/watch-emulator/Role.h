#pragma once

// A role is one firmware the emulated watch can run (application, bootloader,
// download agent, ...). The core owns the pseudo-terminal, the framing, the
// pacing and the fault knobs; a role only sees whole, valid payloads and
// answers them.
//
// Writing a role:
//   class MyRole : public Role {
//   public:
//       using Role::Role;
//       QString name() const override { return "myrole"; }
//       void onPayload(const QByteArray& payload) override { reply("myrole:81", {answer}); }
//       QJsonObject dump() const override { return {}; }
//   };
//   static RoleRegistration reg("myrole", [](EmulatorCore& c) { return std::make_unique<MyRole>(c); });
//
// Roles are created on first use and then live as long as the process, so a
// role keeps its state across switches (the application's data set survives
// a firmware update).

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class EmulatorCore;

class Role {
public:
    explicit Role(EmulatorCore& core) : m_core(core) {}
    virtual ~Role() = default;
    Role(const Role&) = delete;
    Role& operator=(const Role&) = delete;

    // The registered name ("application", "bootloader", ...).
    virtual QString name() const = 0;
    // One good frame's payload, as received.
    virtual void onPayload(const QByteArray& payload) = 0;
    // The role's state for the `dump` command; goes under its name in the dump.
    virtual QJsonObject dump() const = 0;
    // Called each time the role becomes the active one (also at start).
    virtual void onActivated() {}
    // A role that speaks another framing takes the line's bytes as they come
    // (no watch frame receiver, no --throttle pacing) through onBytes.
    virtual bool takesRawInput() const { return false; }
    virtual void onBytes(const QByteArray& bytes) { (void)bytes; }

protected:
    EmulatorCore& core() const { return m_core; }
    // Frames one payload and queues it for writing (no fault knobs applied).
    void sendPayload(const QByteArray& payload);
    // Queues bytes as they are, unframed.
    void sendRaw(const QByteArray& bytes);
    // Answers a request: counts it under requestKey and applies the request
    // knobs (silence, delay, bad-xor) for that key to the whole answer. An
    // empty list still counts the request (and honours nothing else).
    void reply(const QString& requestKey, const QList<QByteArray>& payloads);
    // Makes another role active after the current payload is handled.
    void switchRole(const QString& name);
    // The speed the program set on its end of the line (a pseudo-terminal
    // carries bytes at any speed, but its settings show what was asked for).
    int lineSpeed() const;

private:
    EmulatorCore& m_core;
};

using RoleFactory = std::function<std::unique_ptr<Role>(EmulatorCore&)>;

// Static registration of a role by name; each role's .cpp holds one.
struct RoleRegistration {
    RoleRegistration(const QString& name, RoleFactory factory);
};
