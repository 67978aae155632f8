// The one table of every setting ctlcfg knows: its key, value type, the operations of the
// library's interface record that read and write it, and whether it can be written. The
// commands, the configuration file, the help and the shell completion all come from it.
#pragma once

#include "host_settings.h"
#include "setting_types.h"

#include <ctlcfgapi.h>

#include <string>
#include <vector>

namespace ctlcfg {

// How a setting's operations are called (their C signatures).
enum class Access {
    Bytes,        // get(rec, uint8_t*)              set(rec, const uint8_t*)   (IPv4, MAC)
    U32,          // get(rec, uint32_t*)             set(rec, uint32_t)
    U16,          // get(rec, uint16_t*)             set(rec, uint16_t)
    U8,           // get(rec, uint8_t*)              set(rec, uint8_t)
    UserU32,      // get(rec, user, uint32_t*)       set(rec, user, uint32_t)
    UserU8,       // get(rec, user, uint32_t*)       set(rec, user, uint8_t)
    UserName,     // get(rec, user, char[16])        set(rec, user, const char*)
    UserPassword, // (no get)                        set(rec, user, const char*); checked with validateUser
    GroupField,   // one field of an extended group record: get(rec, [index,] record), set(rec, [index,] mask, record)
    Record,       // get(rec, uint8_t record[size]), read-only; decode makes the value (Device ID, chassis status)
    IndexAddress, // get(rec, index, uint32_t* address bytes)  set(rec, index, const uint8_t[4])
    Community,    // get(rec, uint8_t[19])           set(rec, const uint8_t[18])
    ChannelKey,   // get(rec, keyId, uint8_t[20])    set(rec, keyId, const uint8_t[20]); keyId in field
    IndexText,    // get(rec, index, char[256])      set(rec, index, const char*)
    Host,         // no operation of the record: standard IPMI commands through the host library (host)
};

// A read-only value made from a record the library fills (Access::Record).
struct RecordView {
    unsigned size;
    unsigned (*read)(RacIpmi* rec, uint8_t* record); // the slot called with the record type it declares
    void (*decode)(const uint8_t* record, Value& v);
};

using Slot = RacIpmiOp RacIpmi::*;

// An extended group record: its operations, size and field layout ('1', '2', '4' integer
// bytes, 's' + capacity for strings: one length byte and that many characters).
struct GroupField {
    char kind;         // '1', '2', '4' or 's'
    unsigned capacity; // strings only
};
// Calls of a group's slots with the record type the operation declares (a call through a
// pointer of another type would be undefined): [index,] record bytes.
using GroupReadFn = unsigned (*)(RacIpmi* rec, uint8_t index, uint8_t* record);
using GroupWriteFn = unsigned (*)(RacIpmi* rec, uint8_t index, uint16_t mask, const uint8_t* record);
struct Group {
    Slot get, set;
    GroupReadFn read;
    GroupWriteFn write; // null for a read-only group
    unsigned size;
    std::vector<GroupField> fields;
};

struct Setting {
    const char* key; // "user.#.name": '#' stands for the index
    unsigned first, last; // index range (0, 0 without an index)
    ValueType type;
    Access access;
    Slot get, set; // set null: read-only; get null: write-only
    const Group* group = nullptr;
    unsigned field = 0;
    const char* help = "";
    // On the serial channel: when the controller has none, the library would address channel 0
    // (the IPMB), so such settings are neither read nor written there.
    bool serialChannel = false;
    const RecordView* view = nullptr; // Access::Record
    // An enumeration value the library refuses as unknown but names in its trace ("Unknown IP
    // address source: 0x03"): read from there and shown as traceBase + the number.
    const char* traceValue = nullptr;
    uint32_t traceBase = 0;
    const HostAccess* host = nullptr; // Access::Host
};

// One setting at one index, e.g. "user.3.name".
struct Key {
    const Setting* setting;
    unsigned index;
    std::string name;
    bool writable() const { return setting->set != nullptr || (setting->host && setting->host->write); }
    bool readable() const { return setting->get != nullptr || (setting->host && setting->host->read); }
    const ValueType& type() const { return setting->type; }
};

struct Action {
    const char* name;
    const char* help;
    Slot slot;
    int chassisControl; // >= 0: executeChassisCtrl with this value
    unsigned argMin, argMax; // an index argument (racTestEmailAlert); 0, 0 without
};

// Every key in table order, which is also the order in which they are written.
const std::vector<Key>& allKeys();
const Key* findKey(const std::string& name);
// Keys named by "section", "section.sub" prefixes or full keys; false with the bad word.
bool selectKeys(const std::vector<std::string>& words, std::vector<const Key*>& out, std::string& bad);
const std::vector<Action>& allActions();
const Action* findAction(const std::string& name);
// The first word of each key, in order ("lan", "user", ...), with a line of help.
const std::vector<std::pair<const char*, const char*>>& sections();

} // namespace ctlcfg
