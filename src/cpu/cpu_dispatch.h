// One table of the fast paths: for each, the version that runs. Filled once
// when the library loads, at the processor's level or the lower level that
// the QUARN_CPU environment variable asks for, so that tests can run every
// version the processor has.
#pragma once

#include "bmp/bmp_pixel_rows.h"
#include "cpu/cpu_features.h"
#include "frame/yuy2_convert.h"
#include "jpeg/carrier_mask.h"
#include "jpeg/carrier_pack.h"
#include "jpeg/count_and_inverse_dct.h"
#include "jpeg/quantize_and_embed.h"

namespace quarn {

struct CpuDispatch {
  CpuLevel level;
  Yuy2RowFunction yuy2ToBgrRow;
  MarkBmpRowFunction markBmpRow;
  CountBmpRowFunction countBmpRow;
  CarrierMaskFunction carrierMask;
  CarrierPackFunction packCarriers;
  // The decoder's coefficient hook with a carrier log, packCarriers inlined.
  inverse_DCT_method_ptr countLogAndInverseDct;
  EmbedBlockFunction embedInBlock;
};

// The versions of one level. A level above DetectedCpuLevel() must not run.
CpuDispatch DispatchAtLevel(CpuLevel level);

// The table the engine calls through.
extern const CpuDispatch gCpuDispatch;

}  // namespace quarn
