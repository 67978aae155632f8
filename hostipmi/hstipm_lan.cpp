// "libhstipm32.so"'s LAN entry points (include/hstipm_lan.h): the target a program names
// becomes the library's transport.
#include "hstipm_lan.h"

#include "hstipm_link.h"
#include "lan_transport.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) int HSTIPMUseLanTarget(const struct HSTIPMLanTarget* t, char* error,
                                                              size_t errorSize) {
    auto refuse = [&](const std::string& why) {
        if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
        return 1;
    };
    if (t == nullptr || t->host == nullptr) return refuse("no controller host given");
    if ((t->password == nullptr && t->passwordLength != 0) || (t->kg == nullptr && t->kgLength != 0))
        return refuse("a secret without its bytes");
    hostipmi::LanTarget target;
    target.host = t->host;
    if (t->port != 0) target.port = t->port;
    target.user = t->user != nullptr ? t->user : "";
    if (t->password != nullptr) target.password.assign(t->password, t->password + t->passwordLength);
    if (t->kg != nullptr) target.kg.assign(t->kg, t->kg + t->kgLength);
    target.cipherSuite = t->cipherSuite;
    target.privilege = t->privilege;
    if (t->timeoutMs != 0) target.timeoutMs = t->timeoutMs > 600000 ? 600000 : static_cast<int>(t->timeoutMs);
    const std::string why = target.check();
    if (!why.empty()) return refuse(why);
    // Close Session at exit needs OpenSSL: it must not clean itself up at exit before the
    // session is closed (a process that ends needs no such clean-up).
    static const bool closesAtExit =
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 && std::atexit(hstipm::releaseTransport) == 0;
    (void)closesAtExit;
    hstipm::installTransport(std::unique_ptr<hostipmi::Transport>(new hostipmi::LanTransport(target)));
    return 0;
}

__attribute__((visibility("default"))) void HSTIPMCloseLanTarget(void) { hstipm::releaseTransport(); }

} // extern "C"
