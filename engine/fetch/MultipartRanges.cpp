/*
 * Splits a multipart body that arrives in pieces of any size into byte ranges, handing their bytes
 * on with their offsets. Feed has two states: with left_ at zero it gathers a delimiter and
 * headers in head_, which PartStarts turns into offset_ and left_; with left_ above zero it passes
 * body bytes through uncopied. This state lives across calls, so a cut may fall anywhere, even
 * inside a delimiter.
 */
#include "fetch/MultipartRanges.h"

#include "fetch/HeaderLine.h"

#include <algorithm>
#include <charconv>

namespace {

// Enough for a delimiter and a part's few header lines.
constexpr size_t HeadMost = 8192;

} // namespace

std::optional<std::string> MultipartRanges::Boundary(std::string_view contentType)
{
    if (!StartsWithFolded(contentType, "multipart/byteranges"))
        return std::nullopt;
    const size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view b = contentType.substr(at + 9);
    b = b.substr(0, b.find(';'));
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"')
        b = b.substr(1, b.size() - 2);
    if (b.empty() || b.size() > 70)
        return std::nullopt;
    return std::string(b);
}

// A part's headers are complete in head_: its range becomes the current part.
bool MultipartRanges::PartStarts()
{
    // Feed calls this only once head_ holds the delimiter, so the search succeeds.
    const size_t delimiter = head_.find(delimiter_);
    const size_t after = delimiter + delimiter_.size();
    if (head_.compare(after, 2, "--") == 0) {
        ended_ = true;
        return true;
    }
    std::optional<std::string_view> range;
    std::string_view rest = std::string_view(head_).substr(after);
    while (!rest.empty() && !range) {
        const size_t eol = rest.find("\r\n");
        range = HeaderValue(rest.substr(0, eol == std::string_view::npos ? rest.size() : eol + 2), "content-range");
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 2);
    }
    if (!range)
        return false;
    const int64_t first = ContentRangeStart(*range);
    const size_t dash = range->find('-');
    uint64_t last = 0;
    const char* end = range->data() + range->size();
    const auto [stop, error] = std::from_chars(range->data() + dash + 1, end, last);
    // The test for the end comes before *stop is read, which would otherwise lie outside the
    // value. "bytes 200-499/1000" gives offset_ 200 and left_ 300, as both ends are included.
    if (first < 0 || error != std::errc() || stop == end || *stop != '/' || last < static_cast<uint64_t>(first))
        return false;
    offset_ = static_cast<uint64_t>(first);
    left_ = last - offset_ + 1;
    head_.clear();
    return true;
}

bool MultipartRanges::Feed(const char* bytes, size_t n, const Take& take)
{
    while (n > 0 && !broken_ && !ended_) {
        if (left_ > 0) {
            const auto k = static_cast<size_t>(std::min<uint64_t>(n, left_));
            if (!take(offset_, bytes, k))
                return !(broken_ = true);
            offset_ += k;
            left_ -= k;
            bytes += k;
            n -= k;
            continue;
        }
        // One byte at a time, so that head_ ends exactly at the blank line and the next byte is
        // the part's first.
        head_.push_back(*bytes++);
        --n;
        const size_t delimiter = head_.find(delimiter_);
        if (delimiter == std::string::npos) {
            // Bounds what is held when no delimiter comes.
            broken_ = head_.size() > HeadMost;
            continue;
        }
        const size_t after = delimiter + delimiter_.size();
        if (head_.size() >= after + 2 && head_.compare(after, 2, "--") == 0)
            broken_ = !PartStarts();
        else if (head_.find("\r\n\r\n", after) != std::string::npos)
            broken_ = !PartStarts();
        else
            broken_ = head_.size() > HeadMost;
    }
    // True means no fault so far, not a finished body: one cut inside a part also ends here with
    // true.
    return !broken_;
}
