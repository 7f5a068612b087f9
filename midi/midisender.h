#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <vector>

// Lists MIDI output ports and sends messages on a thread of its own, one job at a time, so
// that a slow or hung MIDI system never holds up the caller. Results come back as signals in
// the sender's thread. A send asked for while another waits or runs replaces it: only the
// newest tuning is worth sending.
class MidiSender : public QObject
{
    Q_OBJECT

public:
    explicit MidiSender(QObject *parent = nullptr);
    // Stops a running send between two messages and waits for it.
    ~MidiSender() override;

    void listPorts();
    void send(const QString &portName, std::vector<QByteArray> messages);

signals:
    // error is empty when the MIDI system answered.
    void portsListed(const QStringList &names, const QString &error);
    // error is empty when every message went out.
    void sent(const QString &portName, const QString &error);

private:
    QThreadPool worker;
    std::atomic_int newestSend = 0;
    std::atomic_bool closing = false;
};
