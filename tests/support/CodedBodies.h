// Bodies coded as servers code them (gzip, deflate, br, zstd), made with the libraries'
// encoders, for the tests of decoding.
#pragma once

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace coded {

// The values are deflateInit2's windowBits. 15 asks for the 32 KiB window with a zlib header,
// adding 16 asks for a gzip header and trailer instead, and the negative value asks for raw
// deflate with no header or checksum.
enum class ZlibForm { Gzip = 15 + 16, Zlib = 15, Raw = -15 };

inline std::string Deflated(std::string_view plain, ZlibForm form) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, static_cast<int>(form), 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // The output is sized with deflateBound, so the single deflate call with Z_FINISH has room for
  // the whole stream and is expected to return Z_STREAM_END.
  std::string out(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // total_out is the number of bytes deflate wrote, so the resize trims the spare room that
  // deflateBound allowed for. deflateEnd frees the stream before the check below, so a throw leaks
  // nothing.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

inline std::string Gzip(std::string_view plain) { return Deflated(plain, ZlibForm::Gzip); }

inline std::string Brotli(std::string_view plain) {
  // size is both in and out: it starts as the buffer's capacity, and BrotliEncoderCompress
  // overwrites it with the encoded length that the resize below uses.
  size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("BrotliEncoderCompress");
  }
  out.resize(size);
  return out;
}

inline std::string Zstd(std::string_view plain) {
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  const size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
  // ZSTD_compress returns either a length or an error code in the same size_t, and ZSTD_isError
  // tells the two apart.
  if (ZSTD_isError(size) != 0) throw std::runtime_error("ZSTD_compress");
  out.resize(size);
  return out;
}

// Text with enough variety that every coding gives many pieces of output.
inline std::string SampleText(size_t size) {
  std::string text;
  for (size_t line = 0; text.size() < size; ++line) {
    text += std::to_string(line * 7919 % 100003) + " compressed replies shrink five to ten times\n";
  }
  // The resize cuts the last line, so the text is exactly `size` bytes, and size 0 gives an empty
  // text.
  text.resize(size);
  return text;
}

}  // namespace coded
