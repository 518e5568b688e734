// Hostile tar streams against the archive walk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install/archive_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The lowest bit of the first byte picks the strip count; the remaining bytes are the stream,
    // which may be empty.
    int strip = (data[0] & 1) ? 3 : 0;
    std::string tar((const char *)data + 1, size - 1);
    archive_check_tar(tar, strip, "Acme/widgets", "1.0.0");
    return 0;
}
