// The search path every shell command of upflash runs with. upflash runs as root, often from
// a service or a user's shell: an inherited PATH could put anyone's "df" or "mount" first.
#pragma once

#include <string>

#define SHELL_COMMAND_PATH "/usr/sbin:/usr/bin:/sbin:/bin"

inline std::string with_fixed_path(const std::string& command) {
    return "PATH=" SHELL_COMMAND_PATH "; export PATH; " + command;
}
