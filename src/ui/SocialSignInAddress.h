#pragma once
#include <QString>
#include <QUrl>

// The address that ends a social sign-in:
//   <account service>/.../serviceUID/<user id>/serviceAccessToken/<token>
// Only an https address of the account service itself (scheme, host and port
// of its base URL) is read; the two values are the decoded path segments after
// the markers, never the query or the fragment, and both must be non-empty.
namespace SocialSignInAddress {

struct Result
{
    bool ok = false;
    QString uid;
    QString token;
};

Result parse(const QUrl& address, const QString& accountServerBase);

} // namespace SocialSignInAddress
