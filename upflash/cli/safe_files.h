// Opening the files upflash reads as configuration and the files it writes, as root, in folders
// other users may write to: no symbolic link is followed and nobody else's file is used.
#pragma once

#include <cstdio>
#include <string>

// Opens a configuration file of the current directory (name without a "/") for reading, the
// way ssh's StrictModes judges its files: not a symbolic link, not on a user-space (FUSE)
// file system, owned by root or by the invoking user, not writable by group or others, and
// every folder from the root down to it likewise owned and not writable by group or others
// (a sticky folder such as /tmp included). Returns the descriptor (close-on-exec,
// non-blocking so that a FIFO cannot hold the run up), or -1: with *refusal empty when the
// file cannot be opened at all (errno tells why), else with the reason it is refused ("it is
// a symbolic link", "folder /tmp is writable by others ...", ...).
int open_trusted_config(const char* name, std::string* refusal);

// Why the current folder or one above it may not hold a file run as root: the first folder,
// from the current one up, owned by someone other than root and the invoking user or writable
// by group or others; empty when every one passes.
std::string untrusted_current_folders();

// Opens a file to write: created 0600 when new; an existing one must be this user's: a
// regular file with one link, which loses any rights of group and others, or a character
// device (a terminal, /dev/null), written as it is. A regular file is truncated when truncate
// is set, else appended to. Never follows a symbolic link in the last component.
// Null with errno set when it cannot or may not be used.
FILE* open_private_file(const char* path, bool truncate);

// Creates a new file to write (0600 where the file system keeps rights); fails when anything,
// a symbolic link included, is already there.
FILE* create_exclusive_file(const char* path);
