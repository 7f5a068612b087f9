#pragma once

#include "model/spinlock.h"

#include <cstddef>
#include <vector>

class ChunkSource;

// Blocks of 16 bytes to one chunk in power-of-two sizes, cut from chunks of a ChunkSource, for
// the lists of one memo that grow one entry at a time. A released block waits for the next
// request of its size; all chunks go back to the source with the arena.
class BlockArena
{
public:
    explicit BlockArena(ChunkSource &source) : source(source) {}
    ~BlockArena();
    BlockArena(const BlockArena &) = delete;
    BlockArena &operator=(const BlockArena &) = delete;

    // The bytes a request of `bytes` gets: the next power of two from 16; 0 when it is larger
    // than a chunk.
    static std::size_t blockBytes(std::size_t bytes);

    // A block of blockBytes(bytes), or null when there is no room.
    void *allocate(std::size_t bytes);
    void release(void *block, std::size_t bytes);

private:
    static int sizeClass(std::size_t bytes);

    ChunkSource &source;
    // Held for a few instructions at a time, by every thread that stores.
    SpinLock lock;
    std::vector<void *> chunks;
    char *cursor = nullptr;
    std::size_t left = 0;
    // Released blocks by size class, each holding the next one in its first bytes.
    void *released[13] = {};
};
