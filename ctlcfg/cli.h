// ctlcfg's command line and the commands it runs.
#pragma once

#include "controller.h"
#include "outcome.h"
#include "target.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace ctlcfg {

struct Options {
    bool json = false;
    bool yes = false;
    bool secrets = false;
    bool strict = false;          // a setting the controller does not support is a failure (exit 5)
    bool skipUnsupported = false; // commit/diff: leave out lines this ctlcfg or controller cannot take
    bool secretStdin = false;     // set: secret values given as KEY alone are read from standard input
    std::string outFile;          // checkout -o
    std::string jsonInput;        // set/diff/commit --json FILE|-: settings as a JSON object
    std::vector<std::string> overrides; // commit -e KEY=VALUE
    TraceOptions trace;
    std::vector<std::string> words; // the command and its arguments
    Target target;                  // the controller: local, or on the LAN (-H)
};

// Where results go (the process's standard output; the library's own prints go to stderr).
struct Io {
    FILE* out;
    FILE* err;
    FILE* in;
};

// Parses the command line; false with a message for a bad one.
bool parseOptions(int argc, char** argv, Options& o, std::string& error);
int runCommand(const Options& o, Io& io);
void printUsage(FILE* f);
void printVersion(FILE* f);

// The commands (cli_*.cpp).
int cmdGet(const Options& o, Io& io);
int cmdSet(const Options& o, Io& io);
int cmdCheckout(const Options& o, Io& io);
int cmdDiff(const Options& o, Io& io);
int cmdCommit(const Options& o, Io& io);
int cmdSel(const Options& o, Io& io);
int cmdSdr(const Options& o, Io& io);
int cmdAction(const Options& o, Io& io);
int cmdHelp(const Options& o, Io& io);
int cmdList(const Options& o, Io& io);

// Opens the controller, reporting the failure; false when it could not be opened.
bool openController(Controller& c, const Options& o, Io& io);

// A failure that stops the command: one message on standard error, and with --json the
// command's object (`partial`, which may hold what was done so far) with "error" added, on
// standard output. Returns the exit status for kind.
enum class StopKind { Usage, Transport, Controller, File, NotSupported };
int stop(const Options& o, Io& io, StopKind kind, const std::string& message,
         nlohmann::json partial = nlohmann::json::object());
// The exit status of a failure of the controller (transport or not).
int stopOnFailure(const Options& o, Io& io, const std::string& what, const Failure& f,
                  nlohmann::json partial = nlohmann::json::object());

} // namespace ctlcfg
