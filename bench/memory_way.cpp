// The floor beneath every way: the same bytes in plain memory, with no server at all.
#include "way.h"

#include <cstring>
#include <new>

namespace bench {
namespace {

// Gives out one heap buffer to draw into and, when copying is asked for, has End move it into a
// second. The factory must see Open succeed before Begin or End is used, because both buffers come
// from there. Begin returns the same address each step, so earlier drawing stays in it.
class MemoryWay final : public Way {
public:
    // Each size builds on the ones declared before it, so the field order matters. A nonzero pitch
    // must cover a whole row. A 100 x 50 area at 4 bytes with pitch 0 gives rows of 400 and 20000
    // bytes in all.
    MemoryWay(bool copy, const Area& area, std::size_t bytes_per_pixel, std::size_t pitch)
        : copy_(copy),
          row_bytes_(static_cast<std::size_t>(area.width) * bytes_per_pixel),
          pitch_(pitch != 0 ? pitch : row_bytes_),
          rows_(static_cast<std::size_t>(area.height)),
          bytes_(pitch_ * rows_),
          bytes_per_pixel_(bytes_per_pixel)
    {}

    bool Open(std::string& error)
    {
        // Touched once here, so that no page is first faulted in while measuring.
        from_.reset(new (std::nothrow) std::uint8_t[bytes_]());
        to_.reset(new (std::nothrow) std::uint8_t[bytes_]());
        if (!from_ || !to_) error = "out of memory";
        return from_ && to_;
    }

    std::uint8_t* Begin() override { return from_.get(); }
    bool End() override
    {
        if (!copy_) return true;
        if (pitch_ == row_bytes_) {
            std::memcpy(to_.get(), from_.get(), bytes_);
            return true;
        }
        // Skips the padding: 100 pixels at 4 bytes with pitch 7680 copy 400 bytes a row.
        for (std::size_t row = 0; row < rows_; ++row)
            std::memcpy(to_.get() + row * pitch_, from_.get() + row * pitch_, row_bytes_);
        return true;
    }
    std::size_t pitch() const override { return pitch_; }
    std::size_t bytes_per_pixel() const override { return bytes_per_pixel_; }

private:
    bool copy_;
    std::size_t row_bytes_;
    std::size_t pitch_;
    std::size_t rows_;
    std::size_t bytes_;
    std::size_t bytes_per_pixel_;
    std::unique_ptr<std::uint8_t[]> from_;
    std::unique_ptr<std::uint8_t[]> to_;
};

}  // namespace

std::unique_ptr<Way> MakeMemoryWay(bool copy, const Area& area, std::size_t bytes_per_pixel, std::size_t pitch,
                                   std::string& error)
{
    if (bytes_per_pixel == 0) {
        error = "unknown pixel size";
        return nullptr;
    }
    auto way = std::make_unique<MemoryWay>(copy, area, bytes_per_pixel, pitch);
    if (!way->Open(error)) return nullptr;
    return way;
}

}  // namespace bench
