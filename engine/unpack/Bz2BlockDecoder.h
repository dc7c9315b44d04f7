#pragma once
// A decoder for one bzip2 block held whole in memory (the one-block streams that
// Bz2Splitter frames).
//
// libbz2's decoder can stop at any bit and resume when more input comes, so it
// reads one bit at a time and walks each Huffman code bit by bit. With the whole
// block at hand the bits come 64 at a time and most codes are found with one
// table look-up. What is left is the inverse transform, a walk through 3.6 MB in
// which each step waits for memory: several walks at once share those waits.
//
// It only takes blocks it is sure of: anything unusual (a randomised block, more
// selectors than bzip2 writes, code lengths that are no prefix code, a run past
// the block size, a CRC that differs, bytes after the stream) is declined, and
// the caller hands the block to libbz2, whose verdict and error codes stand.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Bz2BlockDecoder {
public:
    enum class Result {
        Done,       // the block decoded and its CRC matched
        OutputFull, // the output would pass the limit (nothing is checked yet)
        Declined,   // not decoded here: ask libbz2
    };

    // Decodes the one-block stream into the first `produced` bytes of `buffer`,
    // which only ever grows (up to `limit`).
    Result Decode(const std::string& stream, std::string& buffer, size_t& produced, size_t limit);

    // The block CRC of bzip2 (CRC-32, most significant bit first) over `n` bytes.
    static uint32_t BlockCrc(const char* data, size_t n);

private:
    std::vector<uint32_t> tt_;     // the block's bytes, then the links of the inverse transform
    std::vector<uint8_t> selectors_;
    std::vector<std::vector<uint8_t>> walked_; // the bytes met by each walk through the links
};
