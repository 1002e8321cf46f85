#pragma once
// gzip bodies (RFC 1952) through zlib: the resource-list body of a list SUBSCRIBE is
// compressed, received NOTIFY bodies with Content-Encoding gzip are expanded. Failures throw
// std::runtime_error, which the readers catch. Stateless: every call has its own stream.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "runtime/Log.h"

class ZlibUtils {
 public:
  static constexpr size_t kPieceSize = 4096;
  static constexpr size_t kDefaultMaxInflatedSize = 1024 * 1024;

  // The most a received body may expand to; a larger result is a failed decompression, so a
  // small hostile body cannot make us hold whatever it inflates to.
  static size_t MaxInflatedSize() { return MaxInflated().load(std::memory_order_relaxed); }
  static void SetMaxInflatedSize(size_t bytes) {
    MaxInflated().store(bytes, std::memory_order_relaxed);
  }

  static std::string Compress(const std::string& text) {
    if (text.empty()) return std::string();
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::runtime_error("deflateInit2 failed.");
    }
    std::string result;
    char chunk[kPieceSize];
    size_t taken = 0;
    int status = Z_OK;
    while (taken < text.size()) {
      const size_t piece = std::min(kPieceSize, text.size() - taken);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + taken));
      zs.avail_in = static_cast<uInt>(piece);
      taken += piece;
      const int flush = taken == text.size() ? Z_FINISH : Z_NO_FLUSH;
      do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof(chunk);
        status = deflate(&zs, flush);
        result.append(chunk, sizeof(chunk) - zs.avail_out);
      } while (zs.avail_out == 0 && status != Z_STREAM_ERROR);
      if (status == Z_STREAM_ERROR) break;
    }
    IMS_LOG(2, "%s: last deflate return %d", "Compress", status);
    deflateEnd(&zs);
    if (status != Z_OK && status != Z_STREAM_END) throw std::runtime_error("Compress failed.");
    return result;
  }

  // The inflated bytes of a gzip or zlib-wrapped input. Bytes after the end of the first
  // member are ignored; an input cut short returns what it inflated to while inflating made
  // progress.
  static std::string Decompress(const std::string& data) {
    if (data.empty()) return std::string();
    z_stream zs{};
    if (inflateInit2(&zs, 47) != Z_OK) throw std::runtime_error("inflateInit2 failed.");
    const size_t limit = MaxInflatedSize();
    std::string result;
    char chunk[kPieceSize];
    // zlib counts input in uInt: a body beyond that is fed in turns.
    size_t fed = 0;
    int status = Z_OK;
    bool tooLarge = false;
    do {
      if (zs.avail_in == 0 && fed < data.size()) {
        const size_t piece = std::min<size_t>(data.size() - fed, UINT32_MAX);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
        zs.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof(chunk);
      status = inflate(&zs, Z_NO_FLUSH);
      const size_t produced = sizeof(chunk) - zs.avail_out;
      if (result.size() + produced > limit) {
        tooLarge = true;
        break;
      }
      result.append(chunk, produced);
    } while (zs.avail_out == 0 && (status == Z_OK));
    IMS_LOG(2, "%s: last inflate return %d", "Decompress", status);
    inflateEnd(&zs);
    if (tooLarge) {
      IMS_LOG(1, "%s: inflated body over %zu bytes", "Decompress", limit);
      throw std::runtime_error("Decompress failed.");
    }
    if (status != Z_OK && status != Z_STREAM_END) throw std::runtime_error("Decompress failed.");
    return result;
  }

 private:
  static std::atomic<size_t>& MaxInflated() {
    static std::atomic<size_t> bytes{kDefaultMaxInflatedSize};
    return bytes;
  }
};
