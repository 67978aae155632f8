#pragma once

// Marks the process as not dumpable: no core file can keep the password or the temporary
// credentials, and other users' tools cannot attach to it or read its memory.
void disableCoreDumps();
