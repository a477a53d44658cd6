/*
 * Reads the user id and access token out of the address a social sign-in ends on, and only when
 * that address is an https address with the account service's own host and port. The path is split
 * on "/" while still encoded and the two markers are looked up among the pieces, so a token
 * holding an encoded "/" stays whole; the query and fragment are never read.
 */
#include "SocialSignInAddress.h"

#include <QStringList>

namespace SocialSignInAddress {

namespace {

int defaultedPort(const QUrl& url)
{
    // Only "https" gets a default: an address with no port then compares equal to one with port
    // 443.
    return url.port(url.scheme() == QLatin1String("https") ? 443 : -1);
}

} // namespace

Result parse(const QUrl& address, const QString& accountServerBase)
{
    Result result;
    const QUrl base(accountServerBase, QUrl::StrictMode);
    if (!address.isValid() || !base.isValid() || address.scheme() != QLatin1String("https")
        || base.scheme() != QLatin1String("https") || address.host().isEmpty()
        || address.host() != base.host() || defaultedPort(address) != defaultedPort(base))
        return result;

    // Split before decoding, so an encoded "/" stays inside its segment.
    const QStringList segments = address.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    // indexOf takes the first "serviceUID" segment. For
    // "/a/serviceUID/42/serviceAccessToken/x%2Fy" the segments are "", "a", "serviceUID", "42",
    // "serviceAccessToken", "x%2Fy", so uidMarker is 2, tokenMarker 4, and the token "x/y" sits at
    // 5.
    const int uidMarker = segments.indexOf(QStringLiteral("serviceUID"));
    const int tokenMarker = segments.indexOf(QStringLiteral("serviceAccessToken"));
    // The token marker must come exactly one segment after the user id, and a segment must follow
    // it; otherwise ok stays false.
    if (uidMarker < 0 || tokenMarker != uidMarker + 2 || tokenMarker + 1 >= segments.size())
        return result;
    const QString uid = QUrl::fromPercentEncoding(segments.at(uidMarker + 1).toUtf8());
    const QString token = QUrl::fromPercentEncoding(segments.at(tokenMarker + 1).toUtf8());
    if (uid.isEmpty() || token.isEmpty())
        return result;
    result.ok = true;
    result.uid = uid;
    result.token = token;
    return result;
}

} // namespace SocialSignInAddress
