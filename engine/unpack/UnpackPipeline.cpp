#include "unpack/UnpackPipeline.h"

#include <algorithm>
#include <bzlib.h>

namespace {
// Output a decoder thread may hold for one block; longer blocks (long runs of one
// byte decode to many times the block size) are decoded in pieces by the taker.
constexpr size_t BlockOutputLimit = 2u << 20;
} // namespace

UnpackPipeline::UnpackPipeline(UnpackSink& sink, int threads) : sink_(sink), threads_(std::max(1, threads)) {}

void UnpackPipeline::Begin(Replay replay)
{
    if (pool_)
        pool_->Clear();
    items_.clear();
    splitter_.Restart(0);
    replay_ = std::move(replay);
    kept_.clear();
    keptBegin_ = 0;
    objectStart_ = fed_ = 0;
    serial_ = false;
}

bool UnpackPipeline::Feed(const char* data, size_t n)
{
    fed_ += n;
    if (serial_)
        return sink_.Serial(data, n);
    if (!replay_) {
        kept_.append(data, n);
        if (kept_.size() - keptBegin_ > MemoryReplayLimit)
            return GoSerial();
    }
    std::vector<Bz2Piece> pieces;
    splitter_.Feed(data, n, pieces);
    for (auto& p : pieces) {
        if (p.kind == Bz2Piece::Block) {
            // On one processor decoder threads would only take turns with this one:
            // the blocks are decoded here, still a block at a time, which is faster
            // than libbz2 decoding the stream.
            if (!pool_)
                pool_ = std::make_unique<DecodePool>(threads_ > 1 ? threads_ : 0, BlockOutputLimit);
            pool_->Submit(std::move(p.bytes));
        }
        items_.push_back({p.kind, p.crcMatches, p.offset});
    }
    return Drain(false);
}

bool UnpackPipeline::Finish()
{
    if (serial_)
        return true;
    finishing_ = true;
    const bool ok = Drain(true);
    finishing_ = false;
    return ok;
}

bool UnpackPipeline::Drain(bool all)
{
    const size_t inFlight = static_cast<size_t>(threads_) * BlocksPerThread;
    while (!items_.empty()) {
        const Item item = items_.front();
        switch (item.kind) {
        case Bz2Piece::StreamStart:
            items_.pop_front();
            break;
        case Bz2Piece::Block: {
            if (!all && !pool_->FrontDone() && pool_->Pending() <= inFlight)
                return true;
            items_.pop_front();
            const bool ok = TakeBlock();
            if (serial_ || !ok)
                return ok;
            break;
        }
        case Bz2Piece::StreamEnd: {
            items_.pop_front();
            if (!item.crcMatches)
                return GoSerial();
            if (!replay_)
                ForgetKept(static_cast<size_t>(item.offset - objectStart_));
            objectStart_ = item.offset;
            if (!sink_.EntryEnd())
                return false;
            break;
        }
        case Bz2Piece::Doubt:
            return GoSerial();
        }
    }
    return true;
}

bool UnpackPipeline::TakeBlock()
{
    auto job = pool_->TakeFront();
    if (job->result == BZ_STREAM_END) {
        const bool ok = sink_.Output(job->output.data(), job->produced);
        splitter_.Reuse(pool_->Recycle(std::move(job)));
        return ok;
    }
    if (job->result != BZ_OUTBUFF_FULL)
        return GoSerial();
    job->output.clear();
    job->output.shrink_to_fit();
    // Too large to hold: decoded here, piece by piece.
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return GoSerial();
    strm.next_in = job->input.data();
    strm.avail_in = static_cast<unsigned int>(job->input.size());
    char out[65536];
    int rc = BZ_OK;
    bool written = true;
    while (rc == BZ_OK && written) {
        strm.next_out = out;
        strm.avail_out = sizeof out;
        rc = BZ2_bzDecompress(&strm);
        if (rc == BZ_OK && strm.avail_in == 0 && strm.avail_out > 0)
            rc = BZ_UNEXPECTED_EOF;
        if (rc == BZ_OK || rc == BZ_STREAM_END)
            written = sink_.Output(out, sizeof out - strm.avail_out);
    }
    BZ2_bzDecompressEnd(&strm);
    if (!written)
        return false;
    return rc == BZ_STREAM_END ? true : GoSerial();
}

void UnpackPipeline::ForgetKept(size_t n)
{
    // A batch of small objects ends one object after another: moving what follows
    // to the front each time would copy the blocks in flight over and over.
    keptBegin_ += n;
    if (keptBegin_ >= kept_.size() / 2) {
        kept_.erase(0, keptBegin_);
        keptBegin_ = 0;
    }
}

bool UnpackPipeline::GoSerial()
{
    serial_ = true;
    if (pool_)
        pool_->Clear();
    items_.clear();
    sink_.RestartEntry();
    if (replay_)
        return replay_(fed_ - objectStart_, [this](const char* p, size_t n) { return sink_.Serial(p, n); });
    const std::string bytes = std::move(kept_);
    kept_.clear();
    const size_t begin = keptBegin_;
    keptBegin_ = 0;
    return sink_.Serial(bytes.data() + begin, bytes.size() - begin);
}
