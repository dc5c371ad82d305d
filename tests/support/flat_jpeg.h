// A baseline grayscale stream as small as a picture of its size can be: one
// table code of one bit for a DC difference of 0 and one for the end of the
// block, so that every 8 x 8 block takes two bits. A 65500 x 65500 picture
// is 16.7 MB of stream that the codec decodes row by row in a second or
// two, flat gray and without a single carrier.
#pragma once

#include <cstdint>
#include <vector>

namespace quarn::testing {

inline std::vector<uint8_t> FlatGrayJpegStream(int width, int height) {
  std::vector<uint8_t> s = {0xFF, 0xD8};
  const auto segment = [&s](uint8_t code, std::vector<uint8_t> body) {
    const size_t length = body.size() + 2;
    s.insert(s.end(), {0xFF, code, static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(length & 0xFF)});
    s.insert(s.end(), body.begin(), body.end());
  };
  std::vector<uint8_t> quantization(65, 1);
  quantization[0] = 0;
  segment(0xDB, quantization);
  segment(0xC0, {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height & 0xFF),
                 static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xFF), 1, 1,
                 0x11, 0});
  for (uint8_t tableClass : {0x00, 0x10}) {
    std::vector<uint8_t> table(18, 0);  // class and id, 16 code counts, one symbol 0
    table[0] = tableClass;
    table[1] = 1;  // one code of one bit
    segment(0xC4, table);
  }
  segment(0xDA, {1, 1, 0x00, 0, 63, 0});
  const int64_t blocks = int64_t{(width + 7) / 8} * ((height + 7) / 8);
  s.resize(s.size() + static_cast<size_t>((blocks * 2 + 7) / 8), 0);
  s.insert(s.end(), {0xFF, 0xD9});
  return s;
}

}  // namespace quarn::testing
