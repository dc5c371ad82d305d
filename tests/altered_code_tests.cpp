// Stills in which one Huffman code of the scan, at each position in turn,
// is replaced by seventeen one bits, which no table holds: the codec must
// report every one of them, whatever the buffer sizes, and the still reads
// as altered with the codec's notice.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <utility>

#include "jpeg/jpeg_extract.h"
#include "jpeg_test_codec.h"
#include "still/jpeg_still_save.h"
#include "support/test_support.h"

namespace quarn {
namespace {

using Bytes = std::vector<uint8_t>;
using Bits = std::vector<bool>;

// A baseline stream's scan, read code by code with its own tables.
class ScanWalk {
 public:
  struct Code {
    size_t at;      // bit offset in the unstuffed scan data
    size_t length;  // bits of the code itself, not of the value after it
  };

  explicit ScanWalk(const Bytes &stream) {
    size_t at = 2;
    std::vector<int> dcTable, acTable;
    std::vector<std::pair<int, int>> sampling;  // per component, h and v
    int width = 0, height = 0;
    for (;;) {
      if (stream.at(at) != 0xFF) throw std::runtime_error("no marker");
      const uint8_t code = stream.at(at + 1);
      const size_t length = size_t{stream.at(at + 2)} << 8 | stream.at(at + 3);
      const uint8_t *body = stream.data() + at + 4;
      if (code == 0xC4) ReadTables(body, length - 2);
      if (code == 0xC0) {
        height = body[1] << 8 | body[2];
        width = body[3] << 8 | body[4];
        for (int c = 0; c < body[5]; ++c) {
          sampling.emplace_back(body[7 + 3 * c] >> 4, body[7 + 3 * c] & 15);
        }
      }
      at += 2 + length;
      if (code == 0xDA) {
        for (int c = 0; c < body[0]; ++c) {
          dcTable.push_back(body[2 + 2 * c] >> 4);
          acTable.push_back(body[2 + 2 * c] & 15);
        }
        break;
      }
    }
    header_.assign(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(at));
    for (; !(stream.at(at) == 0xFF && stream.at(at + 1) != 0); ++at) {
      for (int b = 7; b >= 0; --b) bits_.push_back((stream[at] >> b & 1) != 0);
      if (stream[at] == 0xFF) ++at;  // the stuffed zero
    }
    int hMax = 0, vMax = 0;
    for (auto [h, v] : sampling) {
      hMax = std::max(hMax, h);
      vMax = std::max(vMax, v);
    }
    const int mcus = (width + 8 * hMax - 1) / (8 * hMax) * ((height + 8 * vMax - 1) / (8 * vMax));
    size_t pos = 0;
    for (int mcu = 0; mcu < mcus; ++mcu) {
      for (size_t c = 0; c < sampling.size(); ++c) {
        for (int b = 0; b < sampling[c].first * sampling[c].second; ++b) {
          WalkBlock(pos, dcTable[c], acTable[c]);
        }
      }
    }
  }

  const std::vector<Code> &codes() const { return codes_; }

  Bits BitsOf(const Code &code) const {
    return Bits(bits_.begin() + static_cast<ptrdiff_t>(code.at),
                bits_.begin() + static_cast<ptrdiff_t>(code.at + code.length));
  }

  // The stream with one code replaced by bits, padded and stuffed.
  Bytes Replaced(const Code &code, const Bits &bits) const {
    Bits out(bits_.begin(), bits_.begin() + static_cast<ptrdiff_t>(code.at));
    out.insert(out.end(), bits.begin(), bits.end());
    out.insert(out.end(), bits_.begin() + static_cast<ptrdiff_t>(code.at + code.length),
               bits_.end());
    while (out.size() % 8 != 0) out.push_back(true);
    Bytes stream = header_;
    for (size_t i = 0; i < out.size(); i += 8) {
      uint8_t byte = 0;
      for (size_t b = 0; b < 8; ++b) byte = static_cast<uint8_t>(byte << 1 | out[i + b]);
      stream.push_back(byte);
      if (byte == 0xFF) stream.push_back(0);
    }
    stream.push_back(0xFF);
    stream.push_back(0xD9);
    return stream;
  }

 private:
  // Table class and id as one key (class * 16 + id); per table the symbol
  // of each (length, code).
  void ReadTables(const uint8_t *p, size_t left) {
    while (left > 17) {
      auto &table = tables_[p[0] >> 4 << 4 | (p[0] & 15)];
      size_t n = 0, code = 0;
      for (int length = 1; length <= 16; ++length, code <<= 1) {
        for (int i = 0; i < p[length]; ++i, ++code) {
          table[{length, code}] = p[17 + n++];
        }
      }
      p += 17 + n;
      left -= 17 + n;
    }
  }

  int Decode(size_t &pos, int table) {
    const auto &codes = tables_.at(table);
    const size_t start = pos;
    size_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      code = code << 1 | bits_.at(pos++);
      if (auto found = codes.find({length, code}); found != codes.end()) {
        codes_.push_back({start, static_cast<size_t>(length)});
        return found->second;
      }
    }
    throw std::runtime_error("no such code");
  }

  void WalkBlock(size_t &pos, int dc, int ac) {
    pos += static_cast<size_t>(Decode(pos, dc));
    for (int k = 1; k < 64; ++k) {
      const int rs = Decode(pos, 16 + ac);
      if (rs == 0) break;  // end of block
      k += rs >> 4;
      pos += static_cast<size_t>(rs & 15);
    }
  }

  Bytes header_;
  Bits bits_;
  std::map<int, std::map<std::pair<int, size_t>, int>> tables_;
  std::vector<Code> codes_;
};

TEST(AlteredCodes, EveryInvalidCodeIsReported) {
  testing::StartedModule module;
  testing::NoticeRecorder notices;
  // Large enough that the codec's fast path, which needs 3072 bytes
  // buffered for an MCU of six blocks, could take its first half if the
  // source handed over more at once.
  const Bytes frame = testing::MakePhotoFrame(256, 64, 4);
  Embedding failure;
  const int32_t n = ComposeWatermarkedJpeg(
      *module, frame.data(), testing::Bgr24Frame(256, 64, RowOrder::TopFirst), 90, failure);
  ASSERT_GT(n, 0);
  const Bytes file(module->StreamBuffer.data, module->StreamBuffer.data + n);
  const Bytes stream = testing::StreamOf(file);
  ASSERT_GT(stream.size(), 4096u);
  const ScanWalk walk(stream);
  // Every block has its DC code and at least one more.
  ASSERT_GE(walk.codes().size(), 384u * 2);
  // The walk is exact: each code put back gives the stream as written.
  for (const ScanWalk::Code &code : {walk.codes().front(), walk.codes().back()}) {
    ASSERT_EQ(walk.Replaced(code, walk.BitsOf(code)), stream);
  }
  for (size_t i = 0; i < walk.codes().size(); ++i) {
    const Bytes altered =
        testing::Concat(walk.Replaced(walk.codes()[i], Bits(17, true)), testing::TrailerOf(file));
    notices.texts.clear();
    const Extraction found =
        ExtractJpegFromMemory(*module, altered.data(), static_cast<int64_t>(altered.size()));
    ASSERT_EQ(found.status, ExtractStatus::CodecRepaired) << "code " << i;
    ASSERT_EQ(found.tamper, 1);
    ASSERT_EQ(notices.texts, std::vector<std::string>{"Corrupt JPEG data: bad Huffman code"})
        << "code " << i;
  }
}

}  // namespace
}  // namespace quarn
