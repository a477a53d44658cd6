/*
 * Extends the process-wide default TLS configuration with the CA certificates of the PEM file
 * named by QUORVA_EXTRA_CA_FILE, and returns a line for the log.
 */
#include "ExtraTrust.h"

#include <QFileInfo>
#include <QList>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QVariantMap>

namespace Platform {

namespace {

bool isCertificateAuthority(const QSslCertificate& certificate)
{
    // Only the basicConstraints extension decides; a certificate without it counts as no CA.
    for (const QSslCertificateExtension& extension : certificate.extensions()) {
        if (extension.name() == QLatin1String("basicConstraints"))
            return extension.value().toMap().value(QStringLiteral("ca")).toBool();
    }
    return false;
}

} // namespace

QString addExtraCaCertificates(bool* added)
{
    // Cleared first, so every early return reports that nothing was added.
    if (added)
        *added = false;
    const QString path = qEnvironmentVariable("QUORVA_EXTRA_CA_FILE");
    if (path.isEmpty())
        return QString();
    if (!QFileInfo(path).isFile())
        return QStringLiteral("QUORVA_EXTRA_CA_FILE names no file (%1); no certificate added.").arg(path);
    QList<QSslCertificate> authorities;
    // Null certificates and non-CA certificates are skipped, so a file that holds only server
    // certificates adds nothing.
    for (const QSslCertificate& certificate : QSslCertificate::fromPath(path, QSsl::Pem)) {
        if (!certificate.isNull() && isCertificateAuthority(certificate))
            authorities.append(certificate);
    }
    if (authorities.isEmpty())
        return QStringLiteral("QUORVA_EXTRA_CA_FILE holds no CA certificate (%1); no certificate added.").arg(path);
    // The default is copied, extended and set back, so connections that take the default
    // configuration afterwards see the added authorities.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    if (added)
        *added = true;
    return QStringLiteral("Trusting %1 CA certificate(s) of QUORVA_EXTRA_CA_FILE (%2).").arg(authorities.size()).arg(path);
}

} // namespace Platform
