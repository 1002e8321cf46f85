#pragma once
// gzip form of a text body (zlib deflate at the default level with a gzip header).
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

class ZlibUtils {
 public:
  static std::string Compress(const std::string& text) {
    if (text.empty()) return std::string();
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed.");
    }
    std::string result;
    char chunk[4096];
    size_t taken = 0;
    int status = Z_OK;
    do {
      const size_t piece = std::min<size_t>(4096, text.size() - taken);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + taken));
      zs.avail_in = static_cast<uInt>(piece);
      taken += piece;
      const int flush = taken == text.size() ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        status = deflate(&zs, flush);
        result.append(chunk, sizeof(chunk) - zs.avail_out);
      } while (zs.avail_out == 0);
    } while (status != Z_STREAM_END && status != Z_STREAM_ERROR);
    deflateEnd(&zs);
    return result;
  }
};
