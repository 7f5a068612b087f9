/*
 * Puts the calling thread under first-in, first-out real-time scheduling on Linux, at priority 10
 * at most; elsewhere it does nothing.
 */
#include "audio/realtimescheduling.h"

#include <algorithm>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

void askForRealTimeScheduling()
{
#ifdef __linux__
    sched_param parameter{};
    parameter.sched_priority = std::min(10, sched_get_priority_max(SCHED_FIFO));
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
#endif
}
