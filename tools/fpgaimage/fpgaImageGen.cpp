// Writes the driver's FPGA images: fpgaImage<k>.bin holds image k followed
// by its size as a little-endian u64. A second argument cuts every image to
// that many bytes (the fuzz build: a bind then costs no full download).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/fpgaImageRule.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s output-directory [image-bytes]\n", argv[0]);
    return 2;
  }
  const size_t cut = argc == 3 ? std::strtoull(argv[2], nullptr, 0) : 0;
  for (size_t k = 0; k < host::kFpgaImageCount; ++k) {
    std::vector<uint8_t> image = host::fpgaImage(k);
    if (cut != 0) image.resize(std::min(cut, image.size()));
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
