/*
 * Queues port listing and sending on a one-thread pool and posts results back as queued calls, so
 * the signals are emitted in this object's own thread.
 */
#include "midi/midisender.h"

#include "midi/midiport.h"

#include <memory>

MidiSender::MidiSender(QObject *parent) : QObject(parent)
{
    worker.setMaxThreadCount(1);
}

MidiSender::~MidiSender()
{
    // Raised before the wait, so that a running send stops at its next check instead of working
    // through the remaining messages.
    closing = true;
    worker.clear();
    worker.waitForDone();
}

void MidiSender::listPorts()
{
    worker.start([this] {
        const MidiPort::Listing listing = MidiPort::outputPorts();
        QMetaObject::invokeMethod(
            this, [this, listing] { emit portsListed(listing.names, listing.error); },
            Qt::QueuedConnection);
    });
}

void MidiSender::send(const QString &portName, std::vector<QByteArray> messages)
{
    // Counted up here rather than in the job: while send 1 waits, asking for send 2 makes job 1
    // find 1 != 2 and return.
    const int id = ++newestSend;
    auto payload = std::make_shared<std::vector<QByteArray>>(std::move(messages));
    worker.start([this, id, portName, payload] {
        if (id != newestSend || closing)
            return;
        // A newer send, or closing, stops this one between two messages; the newer one reports.
        const auto superseded = [this, id] {
            return id != newestSend || closing;
        };
        const QString error = MidiPort::send(portName, *payload, superseded);
        if (superseded())
            return;
        QMetaObject::invokeMethod(
            this, [this, portName, error] { emit sent(portName, error); }, Qt::QueuedConnection);
    });
}
