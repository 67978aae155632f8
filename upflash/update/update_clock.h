// The clock and the sleep of the update's and the rollback's waits: the pauses between the
// steps, the progress polling and the wait for the controller after its reset. They are the
// system's unless a test put its own in place, so that the spacing of the queries can be
// checked without waiting.
#pragma once

#include <ctime>

typedef time_t (*UpdateClockFunction)();
typedef void (*UpdateSleepFunction)(unsigned int ms);

time_t update_clock();
void update_sleep_ms(unsigned int ms);

// Replaces both (null restores the system's clock and DelayMS).
void set_update_clock(UpdateClockFunction clock, UpdateSleepFunction sleep);
