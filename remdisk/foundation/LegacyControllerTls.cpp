#include "foundation/LegacyControllerTls.h"

void configureLegacyControllerClientContext(SSL_CTX* ctx) {
    if (!ctx)
        return;
    // The system configuration may raise the floor (TLS 1.2 and security level 2 on Debian);
    // older controllers offer nothing above TLS 1.0 and sign with SHA-1 there.
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, 0);
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "ALL:@SECLEVEL=0");
    // SSL_OP_ALL no longer holds the bit that accepts a server without RFC 5746 secure
    // renegotiation; such servers are otherwise refused ("unsafe legacy renegotiation
    // disabled").
    SSL_CTX_set_options(ctx, SSL_OP_ALL | SSL_OP_LEGACY_SERVER_CONNECT);
}
