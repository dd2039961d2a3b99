// The LZW code of a GIF frame: a frame's 8-bit palette indices as the image data that follows its
// image descriptor (the minimum code size, the codes in sub-blocks of at most 255 bytes, and the
// empty block that ends them).
//
//   hosts::GifLzw lzw;
//   lzw.start(&bytes);
//   lzw.put(row, width);   // for each row, top row first
//   lzw.finish();          // `bytes` now holds the image data
//
// Codes are 9 to 12 bits wide and widen as the GIF decoder expects; when all 4,096 are taken, a
// clear code starts the table again.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace hosts {

class GifLzw {
  public:
    GifLzw();

    void start(std::vector<uint8_t>* out);
    void put(const uint8_t* pixels, int count);
    void finish();

  private:
    void emit(int code);
    void clear_table();
    int find(int prefix, uint8_t pixel) const;
    void add(int prefix, uint8_t pixel);

    std::vector<uint8_t>* out_ = nullptr;
    // Open addressing over (prefix, pixel) keys; an entry belongs to the table only when its
    // generation is the current one, so that clearing is one increment.
    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
    std::vector<uint32_t> generations_;
    uint32_t generation_ = 0;
    int prefix_ = -1;  // the code of the string matched so far, -1 before the first pixel
    int next_code_ = 0;
    int bits_ = 0;
    uint64_t bit_buffer_ = 0;
    int bit_count_ = 0;
    std::vector<uint8_t> packed_;  // the frame's codes, before they are cut into sub-blocks
};

}  // namespace hosts
