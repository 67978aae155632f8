// The controller as ctlcfg sees it: one initialised libctlcfgapi record, and every call made
// through its operation slots. A failure carries the library's status text and the IPMI
// completion code of the command that failed, which the library writes only to its trace
// log: the trace is therefore always on (errors at least), in the user's --trace file or a
// private one, and the text each call added is searched for the code.
#pragma once

#include "settings_table.h"

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

namespace ctlcfg {

struct Failure {
    unsigned status = 0;
    std::string text; // "getNicIpAddr: Command failed (status 11); IPMI completion code C1h: Invalid Command"
};

struct SelEntry {
    unsigned index;
    unsigned recordId;
    std::string date; // "2008-03-15 14:25:30" or "<System Boot>"
    unsigned severity;
    std::string text;
};

struct SdrEntry {
    unsigned index;
    unsigned recordId;
    unsigned type;
    std::string name;
};

struct TraceOptions {
    int level = 0;         // 0 errors, 1 errors and debug
    std::string file;      // "" for a private file
};

class Controller {
public:
    explicit Controller(const TraceOptions& trace);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // RacIpmiInit; false with the failure.
    bool open(Failure& f);

    bool read(const Key& k, Value& v, Failure& f);
    bool write(const Key& k, const Value& v, Failure& f);
    // Write-only settings (passwords): whether the controller accepts the value.
    bool check(const Key& k, const Value& v, bool& matches, Failure& f);

    bool selList(std::vector<SelEntry>& out, Failure& f);
    bool selTime(uint32_t& seconds, Failure& f);
    bool selClear(Failure& f);
    bool sdrList(std::vector<SdrEntry>& out, Failure& f);
    bool runAction(const Action& a, unsigned arg, Failure& f);

private:
    // Runs one library call and turns a non-zero status into a Failure.
    template <typename Call>
    bool call(const char* op, Failure& f, Call&& c);
    std::string newTrace();
    // The serial channel's number, looked up once; false when there is none (channel 0).
    bool serialChannel(Failure& f);

    RacIpmi rec_{};
    bool opened_ = false;
    std::string tracePath_;
    bool privateTrace_ = false, echoTrace_ = false;
    bool privateName_ = false; // the private file still has its name (no /proc)
    int privateFd_ = -1;
    off_t traceOffset_ = 0;
    int serialChannel_ = -1; // -1 not looked up yet
};

// The name of the record slot a member pointer denotes ("getNicIpAddr").
const char* slotName(Slot s);

} // namespace ctlcfg
