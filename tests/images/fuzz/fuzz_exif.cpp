// libFuzzer target for the Exif reader: any bytes, as a whole file, must be read without a crash,
// a read out of bounds or a hang.
#include "images/UExifManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TExifManager::ParseBytes(bytes);
    return 0;
}
