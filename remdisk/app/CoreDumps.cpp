/*
 * Clears the process's dumpable flag through prctl, so a crash leaves no core file.
 */
#include "app/CoreDumps.h"

#include <sys/prctl.h>

void disableCoreDumps() { prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }
