/*
 * Serves each request from the free list of its size class or, when that is empty, cuts a block
 * from the current chunk. One lock guards the lists, the cursor and the chunk list together.
 * Blocks carry no header, so the caller has to remember each block's size for release().
 */
#include "model/blockarena.h"

#include "model/chunksource.h"

#include <bit>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t smallestBlock = 16;

} // namespace

static_assert(ChunkSource::chunkBytes == smallestBlock << 12, "one size class per power of two");

BlockArena::~BlockArena()
{
    for (void *chunk : chunks)
        source.giveBack(chunk);
}

std::size_t BlockArena::blockBytes(std::size_t bytes)
{
    if (bytes > ChunkSource::chunkBytes)
        return 0;
    return std::bit_ceil(std::max(bytes, smallestBlock));
}

int BlockArena::sizeClass(std::size_t bytes)
{
    // 16 bytes give class 0, 100 bytes round up to 128 and give 3, a whole chunk gives 12.
    return std::countr_zero(blockBytes(bytes) / smallestBlock);
}

void *BlockArena::allocate(std::size_t bytes)
{
    const std::size_t size = blockBytes(bytes);
    if (size == 0)
        return nullptr;
    const int kind = sizeClass(bytes);
    const std::lock_guard guard(lock);
    if (void *block = released[kind]) {
        // Unlinks the block: its first bytes hold the next one, which becomes the head.
        std::memcpy(&released[kind], block, sizeof(void *));
        return block;
    }
    if (left < size) {
        // The rest of the chunk is too small for this block; it serves smaller ones later.
        while (left >= smallestBlock) {
            // Largest piece first: 112 bytes left become blocks of 64, 32 and 16, with nothing
            // lost.
            const std::size_t piece = std::bit_floor(left);
            void *&list = released[std::countr_zero(piece / smallestBlock)];
            std::memcpy(cursor, &list, sizeof(void *));
            list = cursor;
            cursor += piece;
            left -= piece;
        }
        void *chunk = source.take();
        if (!chunk)
            return nullptr;
        chunks.push_back(chunk);
        cursor = static_cast<char *>(chunk);
        left = ChunkSource::chunkBytes;
    }
    void *block = cursor;
    cursor += size;
    left -= size;
    return block;
}

void BlockArena::release(void *block, std::size_t bytes)
{
    // The size must be of the class the block was allocated with, since it alone picks the list.
    const int kind = sizeClass(bytes);
    const std::lock_guard guard(lock);
    std::memcpy(block, &released[kind], sizeof(void *));
    released[kind] = block;
}
