#include "platform/TIFFFileWriter.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/FileSystem.hpp"

namespace platform {

namespace {

constexpr int stripRows = 512;

struct TIFFCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::expected<void, std::string> writeInto(const std::string& path,
                                           std::span<const std::uint16_t> rgba, int width,
                                           int height, std::span<const std::uint8_t> icc) {
    std::unique_ptr<TIFF, TIFFCloser> tiff(TIFFOpen(path.c_str(), "w8"));
    if (!tiff) return std::unexpected("cannot open " + path + " for writing");
    TIFF* t = tiff.get();
    const std::uint32_t rowsPerStrip = static_cast<std::uint32_t>(std::min(height, stripRows));
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width)) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height)) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (ok && !icc.empty()) {
        ok =
            TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
    }
    if (!ok) return std::unexpected("the TIFF fields were refused");
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint16_t> strip(w * rowsPerStrip * 3);
    for (int top = 0, index = 0; top < height; top += stripRows, ++index) {
        const int rows = std::min(height - top, stripRows);
        const std::uint16_t* in = rgba.data() + static_cast<std::size_t>(top) * w * 4;
        for (std::size_t i = 0; i < w * static_cast<std::size_t>(rows); ++i) {
            strip[i * 3] = in[i * 4];
            strip[i * 3 + 1] = in[i * 4 + 1];
            strip[i * 3 + 2] = in[i * 4 + 2];
        }
        const tmsize_t bytes = static_cast<tmsize_t>(w * rows * 3 * sizeof(std::uint16_t));
        if (TIFFWriteEncodedStrip(t, static_cast<std::uint32_t>(index), strip.data(), bytes) < 0)
            return std::unexpected("writing a strip of " + path + " failed");
    }
    if (!TIFFWriteDirectory(t))
        return std::unexpected("writing the directory of " + path + " failed");
    TIFF* raw = tiff.release();
    const int fd = TIFFFileno(raw);
    const bool synced = ::fsync(fd) == 0;
    TIFFClose(raw);
    if (!synced) return std::unexpected("cannot flush " + path);
    return {};
}

}  // namespace

std::expected<void, std::string> writeTIFF16File(const std::filesystem::path& path,
                                                 std::span<const std::uint16_t> rgba, int width,
                                                 int height, std::span<const std::uint8_t> icc) {
    if (width < 1 || height < 1 ||
        rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return std::unexpected(std::string("the pixels do not match their size"));
    std::string temporary =
        (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::unexpected("cannot create a file beside " + path.string());
    ::fchmod(fd, 0644);
    ::close(fd);
    auto written = writeInto(temporary, rgba, width, height, icc);
    if (written && FileSystem::renameNoReplace(temporary, path) != 0) {
        written = std::unexpected(path.string() + " exists or cannot be made");
    }
    if (!written) ::unlink(temporary.c_str());
    return written;
}

}  // namespace platform
