/* libhstipm32.so: one IPMI command through the library's generic command entry point,
 * HSTIPMCommand, and the 80-byte record it reads and fills. Integers in the record are
 * little-endian. A program looks the entry point up with dlsym in the same "libhstipm32.so"
 * the configuration library loaded, so that its commands take the same way to the controller
 * (the kernel's device, or the LAN session named with hstipm_lan.h). */
#ifndef HSTIPM_COMMAND_H
#define HSTIPM_COMMAND_H

#ifdef __cplusplus
extern "C" {
#endif

/* The record's type as the entry point names it: the library reads it as bytes. */
struct BrdIPMICmdIoctlReq;

enum {
    HSTIPM_RECORD_SIZE = 80,
    HSTIPM_RECORD_STATUS = 12,          /* response: 0 a reply came, else the host status */
    HSTIPM_RECORD_KIND = 16,            /* request: HSTIPM_REQUEST_KIND */
    HSTIPM_RECORD_REQUEST_LENGTH = 20,  /* request: data length + 2 */
    HSTIPM_RECORD_RESPONSE_LENGTH = 24, /* request: expected length; response: netfn, command, */
                                        /* completion code and data, counted from MESSAGE */
    HSTIPM_RECORD_MESSAGE = 28,         /* request: netfn/LUN, command, data; response: netfn/LUN, */
                                        /* command, completion code, data */
    HSTIPM_RECORD_SLAVE = 63,           /* request: the responder's slave address */
    HSTIPM_RECORD_MESSAGE_SIZE = 35,
    HSTIPM_REQUEST_KIND = 10
};

/* A record's 32-bit field at byte offset `at` (little-endian). */
static inline unsigned int hstipm_record_get32(const unsigned char* record, int at) {
    return record[at] | (unsigned int)record[at + 1] << 8 | (unsigned int)record[at + 2] << 16 |
           (unsigned int)record[at + 3] << 24;
}
static inline void hstipm_record_put32(unsigned char* record, int at, unsigned int value) {
    int i;
    for (i = 0; i < 4; ++i) record[at + i] = (unsigned char)(value >> (8 * i));
}

/* Sends the request record's command and fills the response record: 1 when the request could
 * be read (the response's status then says whether a reply came), else 0. */
int HSTIPMCommand(struct BrdIPMICmdIoctlReq* request, struct BrdIPMICmdIoctlReq* response);

/* The controller's own slave address, in the low 8 bits. */
unsigned int HSTIPMGetBMCSlaveAddress(void);

#ifdef __cplusplus
}
#endif

#endif
