// Secret values that are never given in argv: asked for on the terminal (no echo, twice), or
// read from standard input, one line each.
#pragma once

#include <cstdio>
#include <string>

namespace ctlcfg {

// One line from in, without its line end; false at the end of the input.
bool readSecretLine(FILE* in, std::string& out);
// Asks on /dev/tty with echo off, twice; false (with the reason) when there is no terminal
// or the two differ.
bool promptSecret(const std::string& name, std::string& out, std::string& error);

} // namespace ctlcfg
