// The heap: the memory from the end of the image up to the end of what the loader mapped (extended
// memory where the machine has it), handed out first fit. Blocks lie one after the other, each
// after a header of 16 bytes (which keeps every block 16-byte aligned); free neighbours are joined
// as the search passes them.
#include <stdlib.h>
#include <string.h>

#include "dos/runtime/runtime.h"

extern "C" uint8_t dos_heap_start[];  // lens.ld: where the image's memory ends

namespace {

constexpr size_t ALIGNMENT = 16;

struct Block {
    size_t size;  // bytes after the header, a multiple of ALIGNMENT
    bool free;
    uint8_t fill[ALIGNMENT - sizeof(size_t) - sizeof(bool)];
};
static_assert(sizeof(Block) == ALIGNMENT, "a header keeps the blocks aligned");

Block* first;
uint8_t* heap_end;

Block* following(Block* block) {
    return reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(block + 1) + block->size);
}

bool in_heap(Block* block) {
    return reinterpret_cast<uint8_t*>(block) < heap_end;
}

void join_free_followers(Block* block) {
    for (Block* next = following(block); in_heap(next) && next->free; next = following(block)) {
        block->size += sizeof(Block) + next->size;
    }
}

}  // namespace

void dos_heap_start_up(uint32_t memory_end) {
    uint8_t* start = dos_heap_start;
    heap_end = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(memory_end & ~(ALIGNMENT - 1)));
    first = reinterpret_cast<Block*>(start);
    if (heap_end < start + 2 * sizeof(Block)) {
        heap_end = start;  // no room for a block: every allocation is refused
        return;
    }
    first->size = static_cast<size_t>(heap_end - start) - sizeof(Block);
    first->free = true;
}

extern "C" void* malloc(size_t size) {
    if (size == 0 || size > static_cast<size_t>(heap_end - dos_heap_start)) {
        return 0;
    }
    size_t wanted = (size + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
    for (Block* block = first; in_heap(block); block = following(block)) {
        if (!block->free) {
            continue;
        }
        join_free_followers(block);
        if (block->size < wanted) {
            continue;
        }
        if (block->size >= wanted + 2 * sizeof(Block)) {
            Block* rest = reinterpret_cast<Block*>(reinterpret_cast<uint8_t*>(block + 1) + wanted);
            rest->size = block->size - wanted - sizeof(Block);
            rest->free = true;
            block->size = wanted;
        }
        block->free = false;
        return block + 1;
    }
    return 0;
}

extern "C" void* calloc(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        return 0;
    }
    void* block = malloc(bytes);
    if (block) {
        memset(block, 0, bytes);
    }
    return block;
}

extern "C" void free(void* pointer) {
    if (pointer) {
        (static_cast<Block*>(pointer) - 1)->free = true;
    }
}
