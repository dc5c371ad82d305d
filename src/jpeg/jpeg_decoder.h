// Decodes a JPEG stream in memory while its carriers vote for the bits.
#pragma once

#include <cstdint>

#include "module/extraction.h"
#include "module/vote_table.h"
#include "module/carrier_log.h"

namespace quarn {

// Decodes length bytes of stream with the codec's careful entropy decoder
// and raw output, counting the carriers of every block the codec would
// transform, in its order. On a complete decode the decided bits go into
// bits and the result is Intact, or MixedVotes when some entry holds votes
// of both kinds in unequal numbers. A fatal codec error, or more memory than
// kDecoderMemoryLimit, gives CodecFailure; the codec's first warning
// (damaged data it would repair, or data that ends early) is shown as a
// notice and gives CodecRepaired at once; a stream of more than kMaxScans
// scans gives TooManyScans, one asking for more blocks than its length
// allows (BlockBudget) TooMuchWork. On those bits is left as it was.
// votes, when given, receives the table of a complete decode. carriers,
// when given, receives every carrier in the order counted, as far as the
// decode got; without room for it the log stays empty and the decode goes
// on.
ExtractStatus DecodeWatermarkedJpeg(const uint8_t *stream, int32_t length,
                                    uint8_t *bits, VoteTable *votes = nullptr,
                                    CarrierLog *carriers = nullptr);

}  // namespace quarn
