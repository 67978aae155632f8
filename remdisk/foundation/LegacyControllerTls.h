// TLS client settings that let Remdisk talk to controllers of every firmware generation.
#pragma once

#include <openssl/ssl.h>

// Configures a client context for legacy controllers: any protocol version from TLS 1.0 to
// TLS 1.3 (the highest one both sides support is taken), every cipher suite with the old
// algorithms it implies (security level 0: SHA-1 signatures, 1024-bit DH groups), the usual
// interoperability work-arounds, and servers that do not implement secure renegotiation.
// The caller's own settings (verification, partial writes) are left alone.
void configureLegacyControllerClientContext(SSL_CTX* ctx);
