// The controller as ctlcfg sees it: one initialised libctlcfgapi record, and every call made
// through its operation slots. A failure carries the library's status text and the IPMI
// completion code of the command that failed, which the library writes only to its trace
// log: the trace is therefore always on (errors at least), in the user's --trace file or a
// private one, and the text each call added is searched for the code.
#pragma once

#include "outcome.h"
#include "sensor_reading.h"
#include "settings_table.h"

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

namespace ctlcfg {

struct SelEntry {
    unsigned index;
    unsigned recordId;
    std::string date; // "2008-03-15 14:25:30" or "<System Boot>"
    unsigned severity;
    std::string text;
};

struct TraceOptions {
    int level = 0; // 0 errors, 1 errors and debug
    int fd = -1;   // the --trace file, opened by the command line; -1 for a private file
};

class Controller : public HostIo {
public:
    explicit Controller(const TraceOptions& trace);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // RacIpmiInit; false with the failure.
    bool open(Failure& f);
    // After a transport failure every further call fails at once with it: nothing more is sent.
    bool lost() const { return lost_.outcome == Outcome::Transport; }
    const Failure& lostFailure() const { return lost_; }

    bool read(const Key& k, Value& v, Failure& f);
    bool write(const Key& k, const Value& v, Failure& f);
    // Write-only settings (passwords): whether the controller accepts the value.
    bool check(const Key& k, const Value& v, bool& matches, Failure& f);

    bool selList(std::vector<SelEntry>& out, Failure& f);
    bool selTime(uint32_t& seconds, Failure& f);
    bool selClear(Failure& f);
    // Every record with its sensor's reading; a sensor whose reading the controller refuses
    // shows none, only a transport failure stops the list.
    bool sdrList(std::vector<SensorView>& out, Failure& f);
    bool runAction(const Action& a, unsigned arg, Failure& f);
    // The certificate signing request (after the generate-csr action) and the controller log.
    bool csr(std::string& text, Failure& f);
    bool controllerLog(std::vector<std::string>& lines, Failure& f);

    // A standard IPMI request the record has no operation for, through the host library's
    // command entry point (the same library instance, so the same way to the controller).
    bool command(const char* what, uint8_t netfn, uint8_t cmd, const std::vector<uint8_t>& request,
                 std::vector<uint8_t>& reply, Failure& f) override;
    bool lanChannel(uint8_t& channel, Failure& f) override;

private:
    // Runs one library call and turns a non-zero status into a Failure.
    template <typename Call>
    bool call(const char* op, Failure& f, Call&& c);
    std::string newTrace();
    // The serial channel's number, looked up once; false when there is none (channel 0).
    bool serialChannel(Failure& f);
    // The host library's command entry point and the controller's slave address, looked up once.
    bool hostEntry(const char* what, Failure& f);
    bool valueFromTrace(const Setting& s, Value& v);
    bool readValue(const Key& k, Value& v, Failure& f);

    RacIpmi rec_{};
    bool opened_ = false;
    std::string tracePath_;
    bool privateTrace_ = false, echoTrace_ = false;
    bool privateName_ = false; // the private file still has its name (no /proc)
    int traceFd_ = -1;         // read back from here
    off_t traceOffset_ = 0;
    int serialChannel_ = -1; // -1 not looked up yet
    Failure lost_;
    std::string lastTrace_; // what the last call added to the trace
    void* hostLibrary_ = nullptr; // our reference to the library the record loaded
    void* hostCommand_ = nullptr;
    uint8_t slaveAddress_ = 0x20;
};

// The name of the record slot a member pointer denotes ("getNicIpAddr").
const char* slotName(Slot s);

} // namespace ctlcfg
