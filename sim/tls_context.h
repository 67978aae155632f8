// TLS server context of the simulator: a fresh self-signed certificate made at start-up, so
// no key is ever checked in, or a certificate (chain) and key given on the command line.
#pragma once

#include <openssl/ssl.h>

#include <string>

namespace sim {

// Serves certFile (PEM, the leaf first, then any intermediates) with keyFile (PEM) instead
// of the self-signed certificate; call before the first context is made. False with a
// message when the files cannot be read or do not belong together.
bool useCertificateFiles(const std::string& certFile, const std::string& keyFile, std::string& error);

// A new server context with the given certificate files, else the process's self-signed
// P-256 certificate (made once, on the first call); null with a message when OpenSSL fails. The caller frees it (SSL_CTX_free).
SSL_CTX* newServerTlsContext(std::string& error);

} // namespace sim
