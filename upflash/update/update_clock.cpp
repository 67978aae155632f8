/*
 * Routes the update's clock and millisecond sleep through two file-scope function pointers. While
 * a pointer is null, its call falls back to time(nullptr) or DelayMS.
 */
#include "update/update_clock.h"

#include "cli/console.h"

namespace {
UpdateClockFunction clock_function = nullptr;
UpdateSleepFunction sleep_function = nullptr;
} // namespace

time_t update_clock() { return clock_function ? clock_function() : time(nullptr); }

void update_sleep_ms(unsigned int ms) {
    if (sleep_function)
        sleep_function(ms);
    else
        DelayMS(ms);
}

void set_update_clock(UpdateClockFunction clock, UpdateSleepFunction sleep) {
    clock_function = clock;
    sleep_function = sleep;
}
