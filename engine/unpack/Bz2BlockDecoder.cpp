#include "unpack/Bz2BlockDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int MaxCodeLength = 20;
constexpr int TableBits = 10; // codes up to this long are found with one look-up
constexpr int MinGroups = 2;
constexpr int MaxGroups = 6;
constexpr int MaxAlphaSize = 258;
constexpr int MaxSelectors = 18002; // enough for the groups of a 900 kB block
constexpr int GroupSize = 50;       // symbols coded with one table before the next selector
constexpr int MaxRunBits = 21;      // a run of 2^21 or more passes every block size
constexpr int Walks = 8;            // walks through the links at once
constexpr uint32_t MinBlockForWalks = 4096;
constexpr uint32_t WalkStart = 0x80000000u; // marks a link where a walk begins (links use 28 bits)

using Result = Bz2BlockDecoder::Result;

// Bits of a buffer, most significant first, taken from a 64-bit window. Past the
// end it reads zeros and counts them, so that a short block is seen at the end
// without a check on every refill.
class BitReader {
public:
    BitReader(const std::string& s, size_t from)
        : data_(reinterpret_cast<const uint8_t*>(s.data())), size_(s.size()), pos_(from)
    {
        Refill();
    }

    // Afterwards at least 33 bits are in the window.
    void Refill()
    {
        if (count_ > 32)
            return;
        if (pos_ + 8 <= size_) {
            uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            word = FromBigEndian(word);
            // The bits below the ones counted are those of the following bytes, which
            // the next refill puts in the same place again: or-ing them twice is harmless.
            window_ |= word >> count_;
            const int bytes = (63 - count_) >> 3;
            pos_ += static_cast<size_t>(bytes);
            count_ += 8 * bytes;
            return;
        }
        while (count_ <= 56) {
            const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
            ++pos_;
            window_ |= byte << (56 - count_);
            count_ += 8;
        }
    }
    uint32_t Peek(int n) const { return static_cast<uint32_t>(window_ >> (64 - n)); } // 1 <= n <= 32
    void Skip(int n)
    {
        window_ <<= n;
        count_ -= n;
    }
    uint32_t Get(int n)
    {
        Refill();
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    uint64_t BitsRead() const { return static_cast<uint64_t>(pos_) * 8 - static_cast<uint64_t>(count_); }
    bool PastEnd() const { return BitsRead() > static_cast<uint64_t>(size_) * 8; }

private:
    static uint64_t FromBigEndian(uint64_t v)
    {
        uint64_t r = 0;
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        for (int i = 0; i < 8; ++i)
            r = (r << 8) | b[i];
        return r;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_;
    uint64_t window_ = 0;
    int count_ = 0;
};

// One of a block's Huffman tables. bzip2 gives each code length; the codes are
// canonical: shorter codes first, codes of one length in the order of the symbols.
class HuffmanTable {
public:
    bool Build(const uint8_t* lengths, int alphaSize)
    {
        int count[MaxCodeLength + 1] = {};
        for (int i = 0; i < alphaSize; ++i)
            ++count[lengths[i]];
        uint32_t code = 0;
        int index = 0;
        for (int len = 1; len <= MaxCodeLength; ++len) {
            first_[len] = code;
            offset_[len] = index;
            count_[len] = static_cast<uint32_t>(count[len]);
            index += count[len];
            code += static_cast<uint32_t>(count[len]);
            if (code > (1u << len))
                return false; // more codes than this length has room for: no prefix code
            code <<= 1;
        }
        longest_ = MaxCodeLength;
        while (longest_ > 0 && count[longest_] == 0)
            --longest_;
        int at[MaxCodeLength + 1];
        std::copy(std::begin(offset_), std::end(offset_), at);
        for (int s = 0; s < alphaSize; ++s)
            symbols_[at[lengths[s]]++] = static_cast<uint16_t>(s);
        std::fill(std::begin(fast_), std::end(fast_), uint16_t{0});
        for (int len = 1; len <= TableBits; ++len)
            for (uint32_t k = 0; k < count_[len]; ++k) {
                const uint32_t c = first_[len] + k;
                const uint16_t entry = static_cast<uint16_t>((symbols_[offset_[len] + static_cast<int>(k)] << 5) | len);
                const uint32_t from = c << (TableBits - len), to = (c + 1) << (TableBits - len);
                for (uint32_t e = from; e < to; ++e)
                    fast_[e] = entry;
            }
        return true;
    }

    // The next symbol, or -1 where the bits are no code of this table.
    int Decode(BitReader& in) const
    {
        in.Refill();
        const uint16_t e = fast_[in.Peek(TableBits)];
        if (e != 0) {
            in.Skip(e & 31);
            return e >> 5;
        }
        for (int len = TableBits + 1; len <= longest_; ++len) {
            const uint32_t k = in.Peek(len) - first_[len];
            if (k < count_[len]) {
                in.Skip(len);
                return symbols_[offset_[len] + static_cast<int>(k)];
            }
        }
        return -1;
    }

private:
    uint16_t fast_[1u << TableBits]; // symbol << 5 | length; 0: longer code or none
    uint32_t first_[MaxCodeLength + 1];
    uint32_t count_[MaxCodeLength + 1];
    int offset_[MaxCodeLength + 1];
    int longest_ = 0;
    uint16_t symbols_[MaxAlphaSize];
};

// Writes a block's content into a buffer that only grows, up to a limit.
class RunUndoer {
public:
    RunUndoer(std::string& buffer, size_t limit) : buffer_(buffer), limit_(limit)
    {
        if (buffer_.size() < std::min(limit_, size_t{1} << 20))
            buffer_.resize(std::min(limit_, size_t{1} << 20));
        out_ = buffer_.data();
        room_ = buffer_.size();
    }
    // False once the content would pass the limit.
    bool Put(const uint8_t* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t b = p[i];
            if (same_ == 4) {
                if (!Room(b))
                    return false;
                std::memset(out_ + at_, last_, b);
                at_ += b;
                same_ = 0;
                last_ = -1;
                continue;
            }
            if (at_ == room_ && !Room(1))
                return false;
            out_[at_++] = static_cast<char>(b);
            if (b == last_) {
                ++same_;
            } else {
                last_ = b;
                same_ = 1;
            }
        }
        return true;
    }
    size_t Produced() const { return at_; }
    bool EndsBeforeCount() const { return same_ == 4; }

private:
    bool Room(size_t need)
    {
        if (at_ + need <= room_)
            return true;
        if (at_ + need > limit_)
            return false;
        buffer_.resize(std::min(limit_, std::max(buffer_.size() * 2, at_ + need)));
        out_ = buffer_.data();
        room_ = buffer_.size();
        return true;
    }

    std::string& buffer_;
    size_t limit_;
    char* out_;
    size_t room_;
    size_t at_ = 0;
    int last_ = -1;
    int same_ = 0;
};

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
        t[0][i] = c;
    }
    for (size_t s = 1; s < 8; ++s)
        for (uint32_t i = 0; i < 256; ++i)
            t[s][i] = (t[s - 1][i] << 8) ^ t[0][t[s - 1][i] >> 24];
    return t;
}

constexpr CrcTables Crc = MakeCrcTables();

} // namespace

uint32_t Bz2BlockDecoder::BlockCrc(const char* data, size_t n)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    uint32_t crc = 0xffffffffu;
    // Eight bytes per step: the table of step s holds what a byte does to the CRC
    // s bytes before the end of the step.
    for (; n >= 8; n -= 8, p += 8) {
        crc ^= (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        crc = Crc[7][crc >> 24] ^ Crc[6][(crc >> 16) & 0xff] ^ Crc[5][(crc >> 8) & 0xff] ^ Crc[4][crc & 0xff] ^
              Crc[3][p[4]] ^ Crc[2][p[5]] ^ Crc[1][p[6]] ^ Crc[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = (crc << 8) ^ Crc[0][(crc >> 24) ^ *p];
    return ~crc;
}

Bz2BlockDecoder::Result Bz2BlockDecoder::Decode(const std::string& stream, std::string& buffer, size_t& produced,
                                                size_t limit)
{
    produced = 0;
    if (stream.size() < 14 || stream.compare(0, 3, "BZh") != 0 || stream[3] < '1' || stream[3] > '9')
        return Result::Declined;
    const uint32_t maxBlock = static_cast<uint32_t>(stream[3] - '0') * 100000;
    BitReader in(stream, 4);
    if (in.Get(24) != 0x314159 || in.Get(24) != 0x265359)
        return Result::Declined;
    const uint32_t storedCrc = in.Get(32);
    if (in.Get(1) != 0)
        return Result::Declined; // randomised: written by bzip2 versions of the last century
    const uint32_t origPtr = in.Get(24);

    // The byte values the block uses, in order.
    uint8_t byteOf[256] = {};
    int inUse = 0;
    const uint32_t ranges = in.Get(16);
    for (int r = 0; r < 16; ++r)
        if (ranges & (0x8000u >> r)) {
            const uint32_t bits = in.Get(16);
            for (int b = 0; b < 16; ++b)
                if (bits & (0x8000u >> b))
                    byteOf[inUse++] = static_cast<uint8_t>(r * 16 + b);
        }
    if (inUse == 0)
        return Result::Declined;
    const int alphaSize = inUse + 2;
    const int endOfBlock = inUse + 1;

    // Which table codes each group of 50 symbols, move-to-front coded.
    const int groups = static_cast<int>(in.Get(3));
    const int selectorCount = static_cast<int>(in.Get(15));
    if (groups < MinGroups || groups > MaxGroups || selectorCount < 1)
        return Result::Declined;
    // Some encoders write a few more than a block can use; those are read and dropped.
    selectors_.resize(MaxSelectors);
    uint8_t recent[MaxGroups] = {0, 1, 2, 3, 4, 5};
    for (int i = 0; i < selectorCount; ++i) {
        int j = 0;
        while (in.Get(1)) {
            if (++j >= groups)
                return Result::Declined;
        }
        const uint8_t t = recent[j];
        for (; j > 0; --j)
            recent[j] = recent[j - 1];
        recent[0] = t;
        if (i < MaxSelectors)
            selectors_[static_cast<size_t>(i)] = t;
    }
    const int usableSelectors = std::min(selectorCount, MaxSelectors);

    // The code lengths of each table, each as a change from the one before.
    HuffmanTable tables[MaxGroups];
    for (int t = 0; t < groups; ++t) {
        uint8_t lengths[MaxAlphaSize];
        int len = static_cast<int>(in.Get(5));
        for (int s = 0; s < alphaSize; ++s) {
            for (;;) {
                if (len < 1 || len > MaxCodeLength)
                    return Result::Declined;
                if (in.Get(1) == 0)
                    break;
                len += in.Get(1) ? -1 : 1;
            }
            lengths[s] = static_cast<uint8_t>(len);
        }
        if (!tables[t].Build(lengths, alphaSize))
            return Result::Declined;
    }
    if (in.PastEnd())
        return Result::Declined;

    // The symbols: runs of the front byte (RUNA and RUNB digits of a bijective
    // base-2 count), move-to-front positions, and the end of the block.
    if (tt_.size() < maxBlock)
        tt_.resize(maxBlock);
    uint32_t* tt = tt_.data();
    uint32_t counts[256] = {};
    uint8_t front[256];
    for (int i = 0; i < 256; ++i)
        front[i] = static_cast<uint8_t>(i);
    uint32_t blockSize = 0;
    uint32_t run = 0;
    int runDigits = 0;
    int selector = 0, groupLeft = 0;
    const HuffmanTable* table = nullptr;
    for (;;) {
        if (groupLeft == 0) {
            if (selector >= usableSelectors)
                return Result::Declined;
            table = &tables[selectors_[static_cast<size_t>(selector++)]];
            groupLeft = GroupSize;
        }
        --groupLeft;
        const int sym = table->Decode(in);
        if (sym < 0)
            return Result::Declined;
        if (sym <= 1) {
            if (runDigits >= MaxRunBits)
                return Result::Declined;
            run += static_cast<uint32_t>(sym + 1) << runDigits;
            ++runDigits;
            continue;
        }
        if (runDigits > 0) {
            if (run > maxBlock - blockSize)
                return Result::Declined;
            const uint8_t b = byteOf[front[0]];
            counts[b] += run;
            std::fill(tt + blockSize, tt + blockSize + run, uint32_t{b});
            blockSize += run;
            run = 0;
            runDigits = 0;
        }
        if (sym == endOfBlock)
            break;
        const int j = sym - 1;
        const uint8_t v = front[j];
        std::memmove(front + 1, front, static_cast<size_t>(j));
        front[0] = v;
        if (blockSize >= maxBlock)
            return Result::Declined;
        const uint8_t b = byteOf[v];
        ++counts[b];
        tt[blockSize++] = b;
    }
    if (origPtr >= blockSize)
        return Result::Declined;

    // The end of the stream: its marker, the combined CRC (that of its one block)
    // and nothing after the last byte.
    if (in.Get(24) != 0x177245 || in.Get(24) != 0x385090 || in.Get(32) != storedCrc || in.PastEnd() ||
        (in.BitsRead() + 7) / 8 != stream.size())
        return Result::Declined;

    // The inverse transform links each position to the next byte of the content.
    uint32_t first[256];
    uint32_t sum = 0;
    for (int b = 0; b < 256; ++b) {
        first[b] = sum;
        sum += counts[b];
    }
    for (uint32_t i = 0; i < blockSize; ++i)
        tt[first[tt[i] & 0xff]++] |= i << 8;

    // Following the links is what takes the time: each step waits for memory.
    // Walks from several places at once keep several of those waits in flight;
    // each walk ends where another began, and the walks in the order they meet
    // are the content (a block that repeats one short sequence has its links in
    // more than one loop: its content is the loop through the origin, repeated).
    const uint32_t origin = tt[origPtr] >> 8;
    uint32_t begin[Walks];
    int walks = 0;
    begin[walks++] = origin;
    if (blockSize >= MinBlockForWalks)
        for (int w = 1; w < Walks; ++w) {
            const auto q = static_cast<uint32_t>(uint64_t{blockSize} * static_cast<uint64_t>(w) / Walks);
            if (q != origin)
                begin[walks++] = q;
        }
    for (int w = 0; w < walks; ++w)
        tt[begin[w]] |= WalkStart;
    if (walked_.size() < Walks)
        walked_.resize(Walks);
    uint32_t at[Walks];
    size_t length[Walks];
    int next[Walks];
    int running[Walks];
    for (int w = 0; w < walks; ++w) {
        std::vector<uint8_t>& seq = walked_[static_cast<size_t>(w)];
        if (seq.size() < 2 * blockSize / static_cast<uint32_t>(walks) + 64)
            seq.resize(2 * blockSize / static_cast<uint32_t>(walks) + 64);
        const uint32_t e = tt[begin[w]] & ~WalkStart;
        seq[0] = static_cast<uint8_t>(e);
        length[w] = 1;
        at[w] = e >> 8;
        running[w] = w;
    }
    for (int active = walks; active > 0;) {
        for (int k = 0; k < active;) {
            const int w = running[k];
            const uint32_t e = tt[at[w]];
            if (e & WalkStart) {
                next[w] = static_cast<int>(std::find(begin, begin + walks, at[w]) - begin);
                running[k] = running[--active];
                continue;
            }
            std::vector<uint8_t>& seq = walked_[static_cast<size_t>(w)];
            if (length[w] == seq.size())
                seq.resize(seq.size() * 2);
            seq[length[w]++] = static_cast<uint8_t>(e);
            at[w] = e >> 8;
            ++k;
        }
    }

    // The content, with the runs undone: four equal bytes are followed by a count
    // of as many more.
    RunUndoer content(buffer, limit);
    for (uint32_t left = blockSize; left > 0;) {
        int w = 0;
        do {
            const auto n = static_cast<uint32_t>(std::min<size_t>(length[w], left));
            if (!content.Put(walked_[static_cast<size_t>(w)].data(), n)) {
                produced = content.Produced();
                return Result::OutputFull;
            }
            left -= n;
            w = next[w];
        } while (w != 0 && left > 0);
    }
    produced = content.Produced();
    if (content.EndsBeforeCount())
        return Result::Declined; // four equal bytes without their count: bzip2 never ends a block so
    return BlockCrc(buffer.data(), produced) == storedCrc ? Result::Done : Result::Declined;
}
