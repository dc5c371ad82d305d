// Checking watermarked JPEG stills: the trailer, then the decode whose
// carriers vote for the logo.
#pragma once

#include <cstdint>

#include "module/carrier_log.h"
#include "module/extraction.h"
#include "module/vote_table.h"
#include "module/watermark_module.h"

namespace quarn {

// A JPEG still that cannot be checked reports no bits and tamper 1.
constexpr int kJpegFailureTamper = 1;

// Checks a whole watermarked file in memory (stream and trailer) and fills
// ResultBits; a null result comes with tamper 1. votes, when given, receives
// the table of a complete decode (status Intact or MixedVotes); carriers,
// when given, receives the decode's carriers for the tamper map.
Extraction ExtractJpegFromMemory(WatermarkModule &module, const uint8_t *data,
                                 int64_t length, VoteTable *votes = nullptr,
                                 CarrierLog *carriers = nullptr);

// The exported extractor's work: reads the whole file into StreamBuffer and
// checks it as ExtractJpegFromMemory does.
Extraction ExtractJpeg(WatermarkModule &module, const char *path);

}  // namespace quarn
