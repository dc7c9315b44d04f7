#pragma once
// Reading a multipart/byteranges answer (several ranges of one object in one
// answer) as it arrives: each part's bytes, with where they lie in the object.
// Only the parts' Content-Range counts; the bytes themselves are checked by
// whoever takes them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class MultipartRanges {
public:
    // The boundary a Content-Type names, when it is multipart/byteranges.
    static std::optional<std::string> Boundary(std::string_view contentType);

    explicit MultipartRanges(const std::string& boundary) : delimiter_("--" + boundary) {}

    // `take` gets each part's bytes with the offset of the first of them; false
    // when the answer is not such a body (or `take` refused), and then for good.
    using Take = std::function<bool(uint64_t offset, const char* bytes, size_t n)>;
    bool Feed(const char* bytes, size_t n, const Take& take);
    // The closing delimiter came.
    bool Ended() const { return ended_; }

private:
    bool PartStarts();

    std::string delimiter_;
    std::string head_;     // the text since the last part's bytes
    uint64_t offset_ = 0;  // of the next byte of the current part
    uint64_t left_ = 0;    // of the current part
    bool ended_ = false;
    bool broken_ = false;
};
