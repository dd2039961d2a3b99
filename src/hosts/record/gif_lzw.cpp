#include "hosts/record/gif_lzw.h"

#include <algorithm>

namespace hosts {
namespace {

constexpr int MIN_CODE_SIZE = 8;  // 256 indices
constexpr int CLEAR_CODE = 1 << MIN_CODE_SIZE;
constexpr int END_CODE = CLEAR_CODE + 1;
constexpr int FIRST_CODE = CLEAR_CODE + 2;
constexpr int MAX_BITS = 12;
constexpr int MAX_CODES = 1 << MAX_BITS;
// Twice the codes, so that a probe seldom goes far.
constexpr int HASH_BITS = MAX_BITS + 1;
constexpr uint32_t HASH_SIZE = 1u << HASH_BITS;
constexpr size_t MAX_SUB_BLOCK = 255;

uint32_t key_of(int prefix, uint8_t pixel) {
    return static_cast<uint32_t>(prefix) << 8 | pixel;
}

uint32_t slot_of(uint32_t key) {
    return (key * 2654435761u) >> (32 - HASH_BITS);
}

}  // namespace

GifLzw::GifLzw() : keys_(HASH_SIZE), codes_(HASH_SIZE), generations_(HASH_SIZE) {}

void GifLzw::start(std::vector<uint8_t>* out) {
    out_ = out;
    out_->push_back(MIN_CODE_SIZE);
    packed_.clear();
    bit_buffer_ = 0;
    bit_count_ = 0;
    prefix_ = -1;
    clear_table();
    emit(CLEAR_CODE);
}

void GifLzw::clear_table() {
    ++generation_;
    next_code_ = FIRST_CODE;
    bits_ = MIN_CODE_SIZE + 1;
}

int GifLzw::find(int prefix, uint8_t pixel) const {
    uint32_t key = key_of(prefix, pixel);
    for (uint32_t slot = slot_of(key);; slot = (slot + 1) & (HASH_SIZE - 1)) {
        if (generations_[slot] != generation_) {
            return -1;
        }
        if (keys_[slot] == key) {
            return codes_[slot];
        }
    }
}

void GifLzw::add(int prefix, uint8_t pixel) {
    uint32_t key = key_of(prefix, pixel);
    uint32_t slot = slot_of(key);
    while (generations_[slot] == generation_) {
        slot = (slot + 1) & (HASH_SIZE - 1);
    }
    generations_[slot] = generation_;
    keys_[slot] = key;
    codes_[slot] = static_cast<uint16_t>(next_code_++);
}

void GifLzw::put(const uint8_t* pixels, int count) {
    for (int i = 0; i < count; ++i) {
        uint8_t pixel = pixels[i];
        if (prefix_ < 0) {
            prefix_ = pixel;
            continue;
        }
        int code = find(prefix_, pixel);
        if (code >= 0) {
            prefix_ = code;
            continue;
        }
        emit(prefix_);
        add(prefix_, pixel);
        // A full table starts again: the picture a few rows on is better served by strings
        // learnt there than by the first rows' ones.
        if (next_code_ == MAX_CODES) {
            emit(CLEAR_CODE);
            clear_table();
        }
        prefix_ = pixel;
    }
}

void GifLzw::emit(int code) {
    // The decoder takes a code's width from its own table, which is one entry behind the
    // encoder's: it learns each entry only from the code that follows.
    if (next_code_ > (1 << bits_) && bits_ < MAX_BITS) {
        ++bits_;
    }
    bit_buffer_ |= static_cast<uint64_t>(code) << bit_count_;
    bit_count_ += bits_;
    if (bit_count_ >= 32) {
        for (int k = 0; k < 4; ++k) {
            packed_.push_back(static_cast<uint8_t>(bit_buffer_ >> (8 * k)));
        }
        bit_buffer_ >>= 32;
        bit_count_ -= 32;
    }
}

void GifLzw::finish() {
    if (prefix_ >= 0) {
        emit(prefix_);
        // The decoder adds an entry for this last code too, which sets the end code's width.
        ++next_code_;
    }
    emit(END_CODE);
    for (; bit_count_ > 0; bit_count_ -= 8) {
        packed_.push_back(static_cast<uint8_t>(bit_buffer_));
        bit_buffer_ >>= 8;
    }
    // Cut into sub-blocks once the frame's codes are all there, rather than byte by byte.
    for (size_t at = 0; at < packed_.size(); at += MAX_SUB_BLOCK) {
        size_t length = std::min(MAX_SUB_BLOCK, packed_.size() - at);
        out_->push_back(static_cast<uint8_t>(length));
        out_->insert(out_->end(), packed_.begin() + static_cast<ptrdiff_t>(at),
                     packed_.begin() + static_cast<ptrdiff_t>(at + length));
    }
    out_->push_back(0);  // the empty sub-block that ends the data
}

}  // namespace hosts
