/*
 * Wraps Brotli's one-shot decoder and encoder. brotli_decompress decodes into a buffer of exactly
 * the recorded size and accepts only a stream that fills it exactly. brotli_compress sizes its
 * output by the encoder's bound, then trims it to what was written.
 */
#include "content/brotli.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <stdexcept>

namespace selmora::content {

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed, std::size_t size) {
    std::string out(size, '\0');
    std::size_t decoded = size;
    // One extra byte of room would hide a stream longer than recorded; an exact buffer reports it.
    auto* buffer = reinterpret_cast<uint8_t*>(out.data());
    // For an expected size of zero, decoding goes into a one-byte probe. Success with zero bytes
    // written is the only accepted result; a stream that yields even one byte fails.
    if (size == 0) {
        uint8_t probe = 0;
        decoded = 1;
        if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded, &probe) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            decoded != 0) {
            return std::nullopt;
        }
        return out;
    }
    // decoded is both in and out: the buffer's capacity going in, the bytes written coming out.
    if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded, buffer) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != size) {
        return std::nullopt;
    }
    return out;
}

std::string brotli_compress(std::string_view data, int quality, bool text) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    if (out.empty())
        out.resize(16); // the bound is 0 only for inputs too large to encode
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        // A failure throws rather than returning a partial or empty stream.
        throw std::runtime_error("brotli: compression failed");
    }
    out.resize(size);
    return out;
}

} // namespace selmora::content
