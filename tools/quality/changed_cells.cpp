// Which MCUs differ between two JPEG stills of one frame layout, told by the
// plain codec from their quantized coefficients, for the tamper-map quality
// measurement.
//
//   quarn_changed_cells BEFORE.jpg AFTER.jpg
//
// prints one JSON object: the MCU's side in pixels, the grid's columns and
// rows of MCUs, and two grids as rows of '.' and '#': "coefficients", the
// MCUs with a block in which any coefficient differs, and "bits", those with
// a block whose carriers (the coefficients beyond +-3) were added or removed
// or changed their low bit, which is what the watermark can see.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Plane {
  int widthInBlocks, heightInBlocks, hSampling, vSampling;
  std::vector<JCOEF> coefficients;  // 64 per block, rows of blocks
};

struct Still {
  int width = 0, height = 0, maxH = 1, maxV = 1;
  std::vector<Plane> planes;
};

Still Read(const char *path) {
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "quarn_changed_cells: cannot open %s\n", path);
    std::exit(2);
  }
  jpeg_decompress_struct d;
  jpeg_error_mgr errors;
  d.err = jpeg_std_error(&errors);  // exits with the codec's message
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, file);
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr *arrays = jpeg_read_coefficients(&d);
  Still still;
  still.width = static_cast<int>(d.image_width);
  still.height = static_cast<int>(d.image_height);
  still.maxH = d.max_h_samp_factor;
  still.maxV = d.max_v_samp_factor;
  for (int ci = 0; ci < d.num_components; ++ci) {
    const jpeg_component_info &c = d.comp_info[ci];
    Plane plane{static_cast<int>(c.width_in_blocks), static_cast<int>(c.height_in_blocks),
                c.h_samp_factor, c.v_samp_factor, {}};
    plane.coefficients.resize(size_t{c.width_in_blocks} * c.height_in_blocks * DCTSIZE2);
    for (JDIMENSION row = 0; row < c.height_in_blocks; ++row) {
      JBLOCKARRAY blocks = (*d.mem->access_virt_barray)(
          reinterpret_cast<j_common_ptr>(&d), arrays[ci], row, 1, FALSE);
      std::copy(blocks[0][0], blocks[0][0] + size_t{c.width_in_blocks} * DCTSIZE2,
                plane.coefficients.begin() + static_cast<long>(row * c.width_in_blocks * DCTSIZE2));
    }
    still.planes.push_back(std::move(plane));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(file);
  return still;
}

bool IsCarrier(JCOEF v) { return v > 3 || v < -3; }

// How two blocks differ: 0 not at all, 1 in a coefficient but not in their
// carriers' places or low bits, 2 there too.
int Difference(const JCOEF *a, const JCOEF *b) {
  int difference = 0;
  for (int k = 0; k < DCTSIZE2; ++k) {
    if (a[k] == b[k]) continue;
    if (IsCarrier(a[k]) != IsCarrier(b[k])) return 2;
    if (IsCarrier(a[k]) && (a[k] & 1) != (b[k] & 1)) return 2;
    difference = 1;
  }
  return difference;
}

void PrintGrid(const char *name, const std::vector<int> &grid, int columns, int rows,
               int least) {
  std::printf("\"%s\":[", name);
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) line += grid[size_t(r) * columns + c] >= least ? '#' : '.';
    std::printf("%s\"%s\"", r == 0 ? "" : ",", line.c_str());
  }
  std::printf("]");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quarn_changed_cells BEFORE.jpg AFTER.jpg\n");
    return 2;
  }
  const Still before = Read(argv[1]), after = Read(argv[2]);
  bool same = before.width == after.width && before.height == after.height &&
              before.planes.size() == after.planes.size();
  for (size_t ci = 0; same && ci < before.planes.size(); ++ci) {
    same = before.planes[ci].hSampling == after.planes[ci].hSampling &&
           before.planes[ci].vSampling == after.planes[ci].vSampling;
  }
  if (!same) {
    std::fprintf(stderr, "quarn_changed_cells: the stills differ in their frame layout\n");
    return 1;
  }
  const int mcuWidth = 8 * before.maxH, mcuHeight = 8 * before.maxV;
  const int columns = (before.width + mcuWidth - 1) / mcuWidth;
  const int rows = (before.height + mcuHeight - 1) / mcuHeight;
  std::vector<int> grid(size_t(columns) * rows, 0);  // the largest difference
  for (size_t ci = 0; ci < before.planes.size(); ++ci) {
    const Plane &a = before.planes[ci], &b = after.planes[ci];
    for (int r = 0; r < a.heightInBlocks; ++r) {
      for (int c = 0; c < a.widthInBlocks; ++c) {
        const size_t at = (size_t(r) * a.widthInBlocks + c) * DCTSIZE2;
        const int difference = Difference(&a.coefficients[at], &b.coefficients[at]);
        // A component's MCU holds hSampling x vSampling of its blocks; the
        // padding blocks past the picture's MCUs are left out.
        const int x = c / a.hSampling, y = r / a.vSampling;
        if (difference == 0 || x >= columns || y >= rows) continue;
        int &mcu = grid[size_t(y) * columns + x];
        mcu = std::max(mcu, difference);
      }
    }
  }
  std::printf("{\"mcu\":[%d,%d],\"columns\":%d,\"rows\":%d,", mcuWidth, mcuHeight, columns,
              rows);
  PrintGrid("coefficients", grid, columns, rows, 1);
  std::printf(",");
  PrintGrid("bits", grid, columns, rows, 2);
  std::printf("}\n");
  return 0;
}
