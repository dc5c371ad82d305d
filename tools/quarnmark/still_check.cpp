#include "still_check.h"

#include <algorithm>

#include "bmp/bmp_extract.h"
#include "file_bytes.h"
#include "jpeg/jpeg_watermark.h"

namespace quarnmark {

namespace {

StillFormat SniffFormat(const std::vector<uint8_t> &start) {
  if (start.size() == 2 && start[0] == 0xFF && start[1] == 0xD8) return StillFormat::Jpeg;
  if (start.size() == 2 && start[0] == 'B' && start[1] == 'M') return StillFormat::Bmp;
  return StillFormat::Unknown;
}

Verdict VerdictOf(quarn::ExtractStatus status) {
  using quarn::ExtractStatus;
  switch (status) {
    case ExtractStatus::Intact:
      return Verdict::Intact;
    case ExtractStatus::NoSignature:
    case ExtractStatus::NoFrameHeader:
    case ExtractStatus::BrokenTrailer:
      return Verdict::NotWatermarked;
    case ExtractStatus::CodecFailure:
    case ExtractStatus::CodecRepaired:
    case ExtractStatus::TooManyScans:
    case ExtractStatus::TooMuchWork:
    case ExtractStatus::ChecksumMismatch:
    case ExtractStatus::MixedVotes:
      return Verdict::Altered;
    case ExtractStatus::Unreadable:
    case ExtractStatus::OutOfMemory:
      break;
  }
  return Verdict::Error;
}

}  // namespace

StillReport CheckStill(quarn::WatermarkModule &module, const std::string &path) {
  StillReport report;
  report.file = path;
  std::vector<uint8_t> start;
  if (!TryReadFile(path, 2, start, report.reason)) return report;
  report.format = SniffFormat(start);
  if (report.format == StillFormat::Unknown) {
    report.verdict = Verdict::NotWatermarked;
    report.reason = "not a JPEG or BMP";
    return report;
  }
  quarn::Extraction found = report.format == StillFormat::Jpeg
                                ? quarn::ExtractJpeg(module, path.c_str())
                                : quarn::ExtractBmp(module, path.c_str());
  report.verdict = VerdictOf(found.status);
  if (report.verdict == Verdict::Intact) {
    std::copy_n(found.bits, quarn::kLogoBitCount, report.logo.begin());
  } else {
    report.reason = quarn::DescribeExtractStatus(found.status);
  }
  return report;
}

}  // namespace quarnmark
