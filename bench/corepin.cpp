/*
 * Pins to the lowest-numbered allowed cores, so 2 and 3 from 2, 3, 5 when cores is 2, then
 * restores the saved mask.
 */
#include "corepin.h"

CorePin::CorePin(int cores)
{
    sched_getaffinity(0, sizeof(saved), &saved);
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof(chosen), &chosen);
}

CorePin::~CorePin()
{
    sched_setaffinity(0, sizeof(saved), &saved);
}
