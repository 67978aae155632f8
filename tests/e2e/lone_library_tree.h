// A copy of a program built against libctlcfgapi in a scratch tree of its own, beside that
// library alone (by its SONAME) and no host library. The build's RUNPATH ($ORIGIN/../lib) then
// names the tree's lib/, so the copy finds only what the tree holds, as an installed tool's
// loader finds only what is installed.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class LoneLibraryTree {
public:
    explicit LoneLibraryTree(const std::string& built) {
        program_ = dir_.file("bin/" + built.substr(built.rfind('/') + 1));
        EXPECT_EQ(mkdir(dir_.file("bin").c_str(), 0755), 0);
        EXPECT_EQ(mkdir(lib().c_str(), 0755), 0);
        std::filesystem::copy_file(built, program_);
        EXPECT_EQ(symlink((std::string(VANTRO_LIB_DIR) + "/libctlcfgapi.so.1").c_str(),
                          (lib() + "/libctlcfgapi.so.1").c_str()),
                  0);
    }
    const std::string& program() const { return program_; }
    std::string lib() const { return dir_.file("lib"); }

private:
    vtest::TempDir dir_;
    std::string program_;
};
