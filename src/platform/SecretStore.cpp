#include "SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace Platform {
namespace {

const char* const kService = "Quorva CONNECT";
constexpr int kTimeoutMs = 10000;

class KeychainSecretStore : public SecretStore
{
public:
    Result read(const QString& key, QString* value) override
    {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(key);
        return run(job, [value, job]() {
            if (value)
                *value = job->textData();
        });
    }

    Result write(const QString& key, const QString& value) override
    {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setKey(key);
        job->setTextData(value);
        return run(job, []() {});
    }

    Result remove(const QString& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
        job->setKey(key);
        const Result result = run(job, []() {});
        return result == Result::NotFound ? Result::Ok : result;
    }

    QString lastError() const override { return error; }

private:
    // The jobs are asynchronous; the callers need an answer before they go on
    // (start-up reads, the save after a login), so wait in a local loop, bounded.
    // A job that does not answer in time is left to delete itself when it ends.
    template <typename OnSuccess>
    Result run(QKeychain::Job* job, OnSuccess onSuccess)
    {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QEventLoop loop;
        bool finished = false;
        const auto connection = QObject::connect(job, &QKeychain::Job::finished, &loop, [&]() {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
        job->start();
        if (!finished)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!finished) {
            QObject::disconnect(connection);
            job->setAutoDelete(true);
            error = QStringLiteral("no answer from the credential store");
            return Result::Unavailable;
        }
        Result result = Result::Unavailable;
        switch (job->error()) {
        case QKeychain::NoError:
            onSuccess();
            result = Result::Ok;
            break;
        case QKeychain::EntryNotFound:
            result = Result::NotFound;
            break;
        default:
            error = job->errorString();
            break;
        }
        delete job;
        return result;
    }

    QString error;
};

} // namespace

SecretStore* SecretStore::createSystemStore()
{
    return new KeychainSecretStore();
}

} // namespace Platform
