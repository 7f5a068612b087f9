#pragma once

#include "model/referencepitch.h"

// Where a tuning lies on a MIDI keyboard: which key plays note 1, which key sounds at what
// frequency, and which tuned note is the period the notes repeat with.
struct KeyboardMapping
{
    static constexpr int lowestKey = 0;
    static constexpr int highestKey = 127;

    // The key that plays note 1, the tuning's 1/1; 60 is middle C.
    int keyOfNote1 = 60;
    // The key that sounds exactly referenceHz.
    int referenceKey = 60;
    double referenceHz = referencePitch::defaultHz;
    // Position in the tuning (from 0) of the note whose ratio is the period; 0 takes the last
    // tuned note, as the Scala export does. The notes before it are the period's degrees.
    int periodPosition = 0;

    // The period position for a tuning of noteCount notes: the last note unless another was
    // picked; a negative one stays negative, to be refused.
    int periodPositionFor(int noteCount) const
    {
        return periodPosition == 0 ? noteCount - 1 : periodPosition;
    }

    bool operator==(const KeyboardMapping &) const = default;
};
