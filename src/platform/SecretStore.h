#pragma once
#include <QString>

namespace Platform {

// Where the saved password and access token live: the system's credential store
// (Secret Service on Linux, Credential Manager on Windows), never the settings.
class SecretStore
{
public:
    enum class Result { Ok, NotFound, Unavailable };

    virtual ~SecretStore() = default;
    virtual Result read(const QString& key, QString* value) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
    virtual Result remove(const QString& key) = 0;
    // Why the last call answered Unavailable (for the log; never holds a secret).
    virtual QString lastError() const = 0;

    // The system store, reached through QtKeychain.
    static SecretStore* createSystemStore();
};

} // namespace Platform
