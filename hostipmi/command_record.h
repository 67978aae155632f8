// The 80-byte command record the updater exchanges with the host library's command entry
// points, as the libraries read and fill it. Integers are little-endian.
//   12..15 response status (0 = success)    16..19 request kind (10)
//   20..23 request length (data + 2)        24..27 expected / actual response length
//   28..62 netfn/LUN, command, then request data, or completion code and response data
//   63     responder slave address
#pragma once

#include "hstipm_command.h" // the layout, as published with the library

#include <cstdint>

namespace hostupd {

constexpr int kRecordSize = HSTIPM_RECORD_SIZE;
constexpr int kStatus = HSTIPM_RECORD_STATUS, kKind = HSTIPM_RECORD_KIND, kRequestLength = HSTIPM_RECORD_REQUEST_LENGTH,
              kResponseLength = HSTIPM_RECORD_RESPONSE_LENGTH, kMessage = HSTIPM_RECORD_MESSAGE,
              kSlave = HSTIPM_RECORD_SLAVE;
constexpr int kMessageSize = HSTIPM_RECORD_MESSAGE_SIZE;
constexpr uint32_t kRequestKind = HSTIPM_REQUEST_KIND;

inline uint32_t get32(const uint8_t* rec, int at) { return hstipm_record_get32(rec, at); }
inline void put32(uint8_t* rec, int at, uint32_t v) { hstipm_record_put32(rec, at, v); }

// Sends the request record's command to the BMC and fills the response record: 1 when the
// request could be read (the response's status then tells whether a reply came), else 0.
int forwardCommand(const uint8_t* request, uint8_t* response);

// The host information of both updater variants (HSTBASHostInfoEx, HIPHostInfoEx): the host's
// system ID (system_id.h) in *systemId, where it came from in *info (1 the firmware, 2 the
// configuration file), 0 in *extra; 1 on success. 0, with the reason written once to standard
// error, when there is none.
int hostInfo(uint8_t* info, uint16_t* systemId, uint32_t* extra);

} // namespace hostupd
