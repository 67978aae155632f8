// ctlcfg's command line and the commands it runs.
#pragma once

#include "controller.h"
#include "target.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ctlcfg {

// Exit statuses.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kDiffers = 3, kNotConfirmed = 4 };

struct Options {
    bool json = false;
    bool yes = false;
    bool secrets = false;
    std::string outFile; // checkout -o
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

// Opens the controller, printing the failure; false when it could not be opened.
bool openController(Controller& c, const Options& o, Io& io);
void printFailure(Io& io, const std::string& what, const Failure& f);

} // namespace ctlcfg
