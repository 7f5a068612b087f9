#include "audio/synthesizerdevice.h"

#include "audio/synthesizer.h"

#include <cstring>
#include <vector>

namespace {
// Enough for any block a sink asks for at once; the stream itself never ends.
constexpr qint64 availableBytes = 1 << 16;
} // namespace

SynthesizerDevice::SynthesizerDevice(Synthesizer *source, QObject *parent)
    : QIODevice(parent), synthesizer(source)
{
}

qint64 SynthesizerDevice::bytesAvailable() const
{
    return availableBytes + QIODevice::bytesAvailable();
}

qint64 SynthesizerDevice::readData(char *data, qint64 maxSize)
{
    const qint64 frames = maxSize / qint64(sizeof(float));
    if (frames <= 0)
        return 0;
    // The sink's buffer need not be aligned for floats.
    std::vector<float> block(static_cast<std::size_t>(frames));
    synthesizer->render(block.data(), int(frames));
    const qint64 bytes = frames * qint64(sizeof(float));
    std::memcpy(data, block.data(), std::size_t(bytes));
    return bytes;
}

qint64 SynthesizerDevice::writeData(const char *, qint64)
{
    return -1;
}
