#pragma once
#include <QString>

namespace Platform {

// Trusts, besides the system's certificate store, the CA certificates of the PEM
// file named in QUORVA_EXTRA_CA_FILE (how a demo trusts a local stand-in
// service; the system's own store is never changed). Certificates that are not
// CAs are left out. Returns a line for the log when the variable is set: what
// was added (*added true), or why nothing was; empty when it is not set.
QString addExtraCaCertificates(bool* added = nullptr);

} // namespace Platform
