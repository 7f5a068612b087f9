#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The MIDI output ports of the machine, through ALSA's sequencer where the machine has one and
// the JACK server otherwise. Every call opens the system afresh, so that ports that came or
// went since are seen; CORVANTH_MIDI_SYSTEM=jack (or alsa) in the environment picks one
// system on a machine that has both. Calls may take a while (a JACK client is opened each time):
// keep them off the GUI thread. Failures come back as one line for the user, naming the port.
namespace MidiPort {

struct Listing
{
    QStringList names;
    QString error; // "no MIDI system: ...", empty when the system answered
};

// "ALSA" or "JACK": the system the calls go through.
QString systemName();

Listing outputPorts();

// Sends the messages, in order, to the output port of that name (or the one port whose name
// contains it), pausing between messages as slow receivers need. Stops early when stop says
// so between two messages, or when the port vanishes on the way. Empty when everything was sent;
// otherwise, for example: MIDI port "synth:in" vanished while sending
QString send(const QString &portName, const std::vector<QByteArray> &messages,
             const std::function<bool()> &stop = {});

} // namespace MidiPort
