/*
 * Finds an image in a screenshot by trying each position where it fits whole. The image needs at
 * least one pixel, and its values must have a zero top byte, because only the screenshot's side is
 * masked.
 */
#include "support/image_on_screen.h"

namespace testsupport {

bool Shows(const ScreenPixels& shot, const Image& image)
{
    if (shot.empty() || shot.width < image.width || shot.height < image.height) return false;
    for (int y = 0; y + image.height <= shot.height; ++y) {
        for (int x = 0; x + image.width <= shot.width; ++x) {
            if ((shot.at(x, y) & 0xFFFFFFu) != image.at(0, 0)) continue;
            int row = 0;
            while (row < image.height) {
                int column = 0;
                while (column < image.width && (shot.at(x + column, y + row) & 0xFFFFFFu) == image.at(column, row))
                    ++column;
                // One mismatch leaves row short of the height, which rejects this position.
                if (column < image.width) break;
                ++row;
            }
            if (row == image.height) return true;
        }
    }
    return false;
}

}  // namespace testsupport
