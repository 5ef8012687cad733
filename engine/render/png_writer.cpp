#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/rasterizer.h"

namespace morvane::engine {

namespace {
// Sixteen bytes subtracted at once, each wrapping on its own as the filter's bytes do.
typedef std::uint8_t Bytes __attribute__((vector_size(16)));

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                         static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void putChunk(std::vector<std::uint8_t>& out, std::string_view type,
              const std::vector<std::uint8_t>& data) {
  putBigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
  putBigEndian(out, static_cast<std::uint32_t>(crc));
}

// The image rows from the top, each after the "up" filter byte (2) as the difference from the
// row above, deflated at zlib's fastest level: flat and vertically smooth UI pictures shrink
// to mostly zeros, and a full screen encodes in a few milliseconds instead of the ~100 ms an
// adaptive filter with a thorough compressor spends.
bool compressRows(const RenderTarget& target, std::vector<std::uint8_t>& out, std::string& error) {
  z_stream z{};
  if (deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
    error = "cannot start the PNG compressor";
    return false;
  }
  const std::size_t stride = static_cast<std::size_t>(target.width) * 4;
  out.resize(deflateBound(&z, static_cast<uLong>((stride + 1) * target.height)));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  std::vector<std::uint8_t> row(stride + 1);
  row[0] = 2;
  int status = Z_OK;
  for (int y = target.height - 1; y >= 0 && status == Z_OK; --y) {
    const std::uint8_t* pixels = target.rgba.data() + static_cast<std::size_t>(y) * stride;
    if (y == target.height - 1) {
      std::copy_n(pixels, stride, row.begin() + 1);
    } else {
      const std::uint8_t* above = pixels + stride;  // the previous row written
      std::size_t i = 0;
      for (; i + sizeof(Bytes) <= stride; i += sizeof(Bytes)) {
        Bytes here, there;
        std::memcpy(&here, pixels + i, sizeof here);
        std::memcpy(&there, above + i, sizeof there);
        const Bytes difference = here - there;
        std::memcpy(&row[i + 1], &difference, sizeof difference);
      }
      for (; i < stride; ++i) row[i + 1] = static_cast<std::uint8_t>(pixels[i] - above[i]);
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    status = deflate(&z, y == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  const bool finished = status == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  if (!finished) error = "PNG compression failed (zlib status " + std::to_string(status) + ")";
  return finished;
}
}  // namespace

bool encodePng(const RenderTarget& target, std::vector<std::uint8_t>& file, std::string& error) {
  if (target.width <= 0 || target.height <= 0) {
    error = "empty image";
    return false;
  }
  std::vector<std::uint8_t> header;
  putBigEndian(header, static_cast<std::uint32_t>(target.width));
  putBigEndian(header, static_cast<std::uint32_t>(target.height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, filtered rows, no interlace
  std::vector<std::uint8_t> rows;
  if (!compressRows(target, rows, error)) return false;
  file = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
  file.reserve(rows.size() + 64);
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", rows);
  putChunk(file, "IEND", {});
  return true;
}

bool writePng(const RenderTarget& target, const std::string& path, std::string& error) {
  std::vector<std::uint8_t> file;
  if (!encodePng(target, file, error)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  if (!out) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace morvane::engine
