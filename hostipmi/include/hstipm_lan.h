/* libhstipm32.so: reaching a controller over the LAN (IPMI v2.0, RMCP+) instead of the kernel's
 * IPMI device. Not among the entry points the configuration library resolves: a program that
 * wants its controller requests to travel over the LAN looks these up in the same
 * "libhstipm32.so" (dlopen by that name, then dlsym) and names the controller before the
 * first request; from then on every entry point of the library goes to that controller
 * through one session, opened at the first request. The secrets are copied; the caller
 * should wipe its own copies. They never leave the process other than inside the session
 * set-up (as the protocol's keyed hashes) and are never written to a trace. */
#ifndef HSTIPM_LAN_H
#define HSTIPM_LAN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct HSTIPMLanTarget {
    const char* host;          /* host name or address of the controller */
    uint16_t port;             /* UDP port; 0 for 623 */
    const char* user;          /* user name, at most 16 bytes ("" for the anonymous user) */
    const uint8_t* password;   /* at most 20 bytes */
    size_t passwordLength;
    const uint8_t* kg;         /* K_g for two-key login, at most 20 bytes; null for none */
    size_t kgLength;
    int cipherSuite;           /* -1: 17 where the controller offers it, else 3 */
    uint8_t privilege;         /* 2 user, 3 operator, 4 administrator */
    uint32_t timeoutMs;        /* the most one exchange may take, retransmissions included;
                                  0 for 15000 */
};

/* Names the controller. Returns 0, or non-zero with a message in error (errorSize bytes,
 * always terminated) when the target is unusable (no host, a password too long, a cipher
 * suite this library does not know...). Nothing is sent yet. */
int HSTIPMUseLanTarget(const struct HSTIPMLanTarget* target, char* error, size_t errorSize);

/* Closes the session (Close Session) if one is open and returns to the kernel's device. The
 * library also closes it when the process ends normally. */
void HSTIPMCloseLanTarget(void);

#ifdef __cplusplus
}
#endif

#endif
