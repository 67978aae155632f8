// Files ctlcfg writes (the checkout): checked before the controller is touched, then written
// whole to a new file in the same folder (mkstemp, so never through a planted name), synced
// and renamed over the target, so an interrupted run leaves the old file as it was.
#pragma once

#include <string>

namespace ctlcfg {

// Whether path can be written: its folder exists and is writable, and the path is not a
// folder or anything but a regular file. false with the reason.
bool checkOutputPath(const std::string& path, std::string& error);
// Writes text to path; private: readable by its owner only (else by all the umask allows).
bool writeFileAtomically(const std::string& path, const std::string& text, bool privateFile, std::string& error);

} // namespace ctlcfg
