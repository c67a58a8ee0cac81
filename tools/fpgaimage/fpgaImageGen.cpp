// Writes the driver's FPGA images: fpgaImage<k>.bin holds image k followed
// by its size as a little-endian u64.
#include <cstdio>
#include <string>

#include "host/fpgaImageRule.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-directory\n", argv[0]);
    return 2;
  }
  for (size_t k = 0; k < host::kFpgaImageCount; ++k) {
    const std::vector<uint8_t> image = host::fpgaImage(k);
    const std::string path = std::string(argv[1]) + "/fpgaImage" + std::to_string(k) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 1;
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(uint64_t{image.size()} >> (8 * i));
    const bool ok = std::fwrite(image.data(), 1, image.size(), f) == image.size() &&
                    std::fwrite(size, 1, 8, f) == 8;
    if (std::fclose(f) != 0 || !ok) return 1;
  }
  return 0;
}
