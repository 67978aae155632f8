// ctlcfg's controller-target options (-H, -U, -E, --password-file, -C, -L, --kg-file, -K),
// their usage lines, and handing the target to the host library before the controller is
// opened.
#pragma once

#include "target.h"

#include <cstdio>
#include <string>

namespace ctlcfg {

struct Io;

enum class OptionResult { NotMine, Handled, Error };

// Takes argv[i] (and its value, advancing i) when it is a target option.
OptionResult parseTargetOption(int argc, char** argv, int& i, Target& t, std::string& error);

// The options' lines for the usage text.
void printTargetUsage(FILE* f);

// With a LAN target: checks the options, reads the password (environment, file or a prompt
// on the terminal) and K_g, and names the controller to "libhstipm32.so" so that every
// request of libctlcfgapi goes there; the session is closed at exit. A bad combination or an
// unavailable password ends ctlcfg with status 2 (usage) after saying why; a host library
// that cannot go to the LAN gives false with the reason printed. Nothing to do in-band.
bool connectTarget(const Target& t, bool json, Io& io);

} // namespace ctlcfg
