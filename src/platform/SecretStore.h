#pragma once
#include <QString>

#include <functional>

namespace Platform {

// Where the saved password and access token live: the system's credential store
// (Secret Service on Linux, Credential Manager on Windows), never the settings.
class SecretStore
{
public:
    // Pending: the store did not answer in time (it may be asking the user
    // something, such as a password for a new keyring); the call goes on, and
    // its outcome reaches the late-answer handler once the store answers.
    // Unknown: the keychain library itself gave up waiting; the request may
    // still be queued with the store, which can carry it out later.
    enum class Result { Ok, NotFound, Unavailable, Pending, Unknown };
    enum class Operation { Read, Write, Remove };
    using LateAnswer = std::function<void(Operation operation, const QString& key, Result result, const QString& error)>;

    virtual ~SecretStore() = default;
    virtual Result read(const QString& key, QString* value) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
    virtual Result remove(const QString& key) = 0;
    // Why the last call answered Unavailable, Pending or Unknown (for the log; never holds a secret).
    virtual QString lastError() const = 0;

    void setLateAnswerHandler(LateAnswer handler) { lateAnswer = std::move(handler); }

    // The system store, reached through QtKeychain; a call waits at most
    // answerWaitMs for the store's answer.
    static SecretStore* createSystemStore(int answerWaitMs);

protected:
    LateAnswer lateAnswer;
};

} // namespace Platform
