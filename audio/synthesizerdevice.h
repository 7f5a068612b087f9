#pragma once

#include <QIODevice>

class Synthesizer;

// The synthesizer as an endless read-only stream of mono float samples, for a sink that pulls
// what it needs when it needs it: a note asked for now is in the next block read.
class SynthesizerDevice : public QIODevice
{
    Q_OBJECT

public:
    explicit SynthesizerDevice(Synthesizer *synthesizer, QObject *parent = nullptr);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    Synthesizer *synthesizer;
};
