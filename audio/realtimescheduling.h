#pragma once

// Sound is kept only a few milliseconds ahead of the device: on a loaded machine an ordinary
// thread is woken too late to top it up. Real-time scheduling is what sound programs ask for;
// where the system refuses it the calling thread simply runs as it is.
void askForRealTimeScheduling();
