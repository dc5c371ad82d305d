// The codec's headers in one place: jpegint.h, which declares the method
// records our hooks replace, has no include guard of its own.
#pragma once

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>
#include <jpegint.h>
