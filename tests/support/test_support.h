// Helpers shared by the test programs: temporary folders, files, and (process.h) running
// programs.
#pragma once

#include "process.h"

#include <map>
#include <string>
#include <vector>

namespace vtest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// argv (a Remdisk run) with a known-controllers file of its own, new and under a folder of
// the test program's: runs never touch the user's file, nor meet each other's controllers.
std::vector<std::string> withOwnKnownControllers(std::vector<std::string> argv);
// Such a file's name, for a test that sets the environment itself.
std::string freshKnownControllersFile();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);

} // namespace vtest
