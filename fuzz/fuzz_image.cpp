// SPDX-License-Identifier: Zlib
#include "image.h"

#include <cstdint>
#include <cstdlib>

// Decodes the input as an image and aborts on a zero side, too great a width or a failure without
// text; reading the last pixel byte exposes a short buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    unsigned error = 0;
    plum_image *image = plum_load_image(data, size, PLUM_COLOR_32 | PLUM_ALPHA_INVERT, &error);
    if (image) {
        if (image->width == 0 || image->height == 0 || image->width > PLUM_MAX_DIMENSION) abort();
        volatile uint8_t last = image->data[size_t(image->width) * image->height * 4 - 1];
        (void)last;
    } else if (!plum_get_error_text(error)) {
        abort();
    }
    plum_destroy_image(image);
    return 0;
}
