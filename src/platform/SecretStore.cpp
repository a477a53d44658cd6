#include "SecretStore.h"

#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

#include <memory>
#ifdef Q_OS_LINUX
#include <libintl.h>
#endif

namespace Platform {
namespace {

const char* const kService = "Quorva CONNECT";

// QtKeychain reports every failure of the Secret Service as OtherError, so only
// the text tells the library's own D-Bus timeout (GLib's G_IO_ERROR_TIMED_OUT,
// 25 s) from an answer of the store: a dismissed dialog or an unreachable bus
// read otherwise. GLib translates the text into the user's message language
// from its own catalogue, so it is matched in English and as that catalogue
// gives it.
bool libraryGaveUp(const QKeychain::Job* job)
{
    if (job->error() != QKeychain::OtherError)
        return false;
    const char* const timedOut = "Timeout was reached";
    const QString text = job->errorString();
#ifdef Q_OS_LINUX
    if (text.contains(QString::fromUtf8(dgettext("glib20", timedOut))))
        return true;
#endif
    return text.contains(QLatin1String(timedOut));
}

class KeychainSecretStore : public SecretStore
{
public:
    explicit KeychainSecretStore(int answerWaitMs)
        : answerWaitMs(answerWaitMs)
    {
    }

    Result read(const QString& key, QString* value) override
    {
        auto* job = new QKeychain::ReadPasswordJob(QLatin1String(kService));
        job->setKey(key);
        return run(Operation::Read, key, job, [value, job]() {
            if (value)
                *value = job->textData();
        });
    }

    Result write(const QString& key, const QString& value) override
    {
        auto* job = new QKeychain::WritePasswordJob(QLatin1String(kService));
        job->setKey(key);
        job->setTextData(value);
        return run(Operation::Write, key, job, []() {});
    }

    Result remove(const QString& key) override
    {
        auto* job = new QKeychain::DeletePasswordJob(QLatin1String(kService));
        job->setKey(key);
        return run(Operation::Remove, key, job, []() {});
    }

    QString lastError() const override { return error; }

private:
    static Result resultOf(Operation operation, const QKeychain::Job* job)
    {
        switch (job->error()) {
        case QKeychain::NoError:
            return Result::Ok;
        case QKeychain::EntryNotFound:
            // Removing what is not there leaves the store as asked.
            return operation == Operation::Remove ? Result::Ok : Result::NotFound;
        default:
            return libraryGaveUp(job) ? Result::Unknown : Result::Unavailable;
        }
    }

    // The jobs are asynchronous; the callers need an answer before they go on
    // (start-up reads, the save after a login), so wait in a local loop, bounded.
    // A job that does not answer in time goes on: its outcome goes to the
    // late-answer handler when it ends, and then it deletes itself.
    template <typename OnSuccess>
    Result run(Operation operation, const QString& key, QKeychain::Job* job, OnSuccess onSuccess)
    {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QEventLoop loop;
        bool finished = false;
        const auto connection = QObject::connect(job, &QKeychain::Job::finished, &loop, [&]() {
            finished = true;
            loop.quit();
        });
        QTimer::singleShot(answerWaitMs, &loop, &QEventLoop::quit);
        job->start();
        // While an earlier call still waits for its answer (the store asking the
        // user something), the next ones would wait as long in vain.
        if (!finished && *unanswered == 0)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!finished) {
            QObject::disconnect(connection);
            job->setAutoDelete(true);
            ++*unanswered;
            // The handler as it is now: the store may be gone when the answer comes.
            QObject::connect(job, &QKeychain::Job::finished,
                             [handler = lateAnswer, unanswered = unanswered, operation, key](QKeychain::Job* ended) {
                                 --*unanswered;
                                 if (handler)
                                     handler(operation, key, resultOf(operation, ended), ended->errorString());
                             });
            error = QStringLiteral("no answer from the credential store in %1 s").arg(answerWaitMs / 1000.0);
            return Result::Pending;
        }
        const Result result = resultOf(operation, job);
        if (result == Result::Ok && job->error() == QKeychain::NoError)
            onSuccess();
        else if (result == Result::Unavailable || result == Result::Unknown)
            error = job->errorString();
        delete job;
        return result;
    }

    const int answerWaitMs;
    // Calls whose answer has not come yet; shared with their jobs, which may outlive the store.
    std::shared_ptr<int> unanswered = std::make_shared<int>(0);
    QString error;
};

} // namespace

SecretStore* SecretStore::createSystemStore(int answerWaitMs)
{
    return new KeychainSecretStore(answerWaitMs);
}

} // namespace Platform
