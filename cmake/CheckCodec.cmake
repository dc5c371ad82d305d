# The JPEG hooks replace entries of the codec's internal method records, whose
# layout is fixed only within one codec family and API: insist on it here.
include(CheckCSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${JPEG_INCLUDE_DIRS})
check_c_source_compiles([[
#include <stdio.h>
#include <jpeglib.h>
#if !defined(LIBJPEG_TURBO_VERSION_NUMBER) || LIBJPEG_TURBO_VERSION_NUMBER < 2000000 || LIBJPEG_TURBO_VERSION_NUMBER >= 3000000
#error "not libjpeg-turbo 2.x"
#endif
#if JPEG_LIB_VERSION != 62
#error "not API 6.2"
#endif
#if BITS_IN_JSAMPLE != 8
#error "not 8-bit samples"
#endif
int main(void) { return 0; }
]] QUARN_CODEC_IS_TURBO2_API62)
unset(CMAKE_REQUIRED_INCLUDES)
if(NOT QUARN_CODEC_IS_TURBO2_API62)
  message(FATAL_ERROR
    "QuarnWatermark needs libjpeg-turbo 2.x built with the libjpeg 6.2 API and "
    "8-bit samples (Debian: libjpeg62-turbo-dev); the JPEG found at "
    "${JPEG_INCLUDE_DIRS} is not that codec.")
endif()
