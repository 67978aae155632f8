// What became of one call to the controller, as a type: the commands decide on it, never on
// the wording of a message.
#pragma once

#include <string>

namespace ctlcfg {

enum class Outcome {
    Ok,
    NotSupported, // the controller lacks this optional command or parameter (C1h, 80h, ...)
    Failed,       // the controller answered with an error, or the library refused
    Transport,    // no device, no answer, access denied: nothing more can be done this run
};

struct Failure {
    Outcome outcome = Outcome::Failed;
    unsigned status = 0;     // the library's status
    int completionCode = -1; // the IPMI completion code received; -1 when none was
    std::string text;        // "getNicIpAddr: Command failed (status 11); IPMI completion code C1h: Invalid Command"
};

// Exit statuses, the one table (ctlcfg(8) documents it).
enum Exit {
    kOk = 0,           // done
    kFailed = 1,       // the controller failed, could not be reached, or a checkout is incomplete
    kUsage = 2,        // bad command line, value or file (nothing was read or written)
    kDiffers = 3,      // diff: the controller differs from the file
    kNotConfirmed = 4, // an action or clearing the SEL was not confirmed
    kNotSupported = 5, // --strict (or set of a named setting): the controller does not support something
};

const char* outcomeName(Outcome o); // "ok", "not_supported", "failed", "transport"

} // namespace ctlcfg
