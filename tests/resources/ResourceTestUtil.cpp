/*
 * Gives the resource tests real files, PNG bytes and child processes to work on. The file helpers
 * throw std::runtime_error when the system refuses, so a test stops at the cause. Child starts a
 * program, drains its output and errors on two threads while the test writes to its stdin, and
 * hands over the result in Wait. RunProgram is that sequence in one call.
 */
#include "ResourceTestUtil.h"

#include "ChildPipes.h"
#include "FileSystem.h"
#include "ResourceTable.h"

#include <random>
#include <stdexcept>

namespace restest {

std::string ReadAll(const std::string& path)
{
    SysError error;
    OsFile in = OsFile::OpenRead(path, &error);
    if (!in.IsOpen())
        throw std::runtime_error("cannot read " + path + ": " + error.Message());
    std::string s;
    char buf[1 << 16];
    int64_t n;
    while ((n = in.Read(buf, sizeof buf)) > 0)
        s.append(buf, static_cast<size_t>(n));
    // Zero is the end of the file and a negative count an error. Both end the loop, so a failure
    // halfway must not pass for a short file.
    if (n < 0)
        throw std::runtime_error("cannot read " + path + ": " + in.Error().Message());
    return s;
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    SysError error;
    OsFile out = OsFile::Create(path, 0644, &error);
    // Close counts as part of the write. When the file never opened, only error holds the reason.
    if (!out.IsOpen() || out.Write(bytes.data(), bytes.size()) != bytes.size() || !out.Close())
        throw std::runtime_error("cannot write " + path + ": " + (out.IsOpen() ? out.Error() : error).Message());
}

std::filesystem::path FsPath(const std::string& path)
{
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

TempDir::TempDir()
{
    const std::u8string temp = std::filesystem::temp_directory_path().generic_u8string();
    std::string parent(temp.begin(), temp.end());
    if (!parent.empty() && parent.back() == '/')
        parent.pop_back();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        dir_ = parent + "/restest-" + std::to_string(random());
        // A false result means the folder was made; a name already taken costs one of the 100
        // attempts.
        if (!MakeFolder(dir_)) // a new folder, never one that was there
            return;
    }
    throw std::runtime_error("cannot make a folder in " + parent);
}

TempDir::~TempDir()
{
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(FsPath(dir_), ec);
}

namespace {
void Chunk(std::string& png, const char* type, const std::string& data)
{
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            png.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The length counts the data alone, while the CRC covers the type and the data.
    be32(static_cast<uint32_t>(data.size()));
    std::string td = std::string(type, 4) + data;
    png += td;
    be32(Crc32(td));
}
} // namespace

std::string MakePng(int seed)
{
    const uint32_t width = 1 + static_cast<uint32_t>(seed % 7);
    std::string ihdr;
    for (uint32_t v : {width, 1u})
        for (int i = 3; i >= 0; --i)
            ihdr.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    std::string raw(1, '\0');
    for (uint32_t x = 0; x < width; ++x)
        raw += {static_cast<char>(seed * 37), static_cast<char>(seed * 11), static_cast<char>(x)};
    // A zlib stream with one stored block: valid for any decoder, no zlib needed.
    std::string z("\x78\x01\x01", 3);
    // Seed 1 gives width 2, so raw is one filter byte and 6 colour bytes: the length goes out as
    // 07 00 and its complement as F8 FF.
    const uint16_t n = static_cast<uint16_t>(raw.size());
    z += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
          static_cast<char>((~n >> 8) & 0xFF)};
    z += raw;
    // Adler-32 of the uncompressed bytes, written high byte first, unlike the block length.
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    for (int i = 3; i >= 0; --i)
        z.push_back(static_cast<char>((adler >> (8 * i)) & 0xFF));
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

FakeExecutable::FakeExecutable(std::string exePath, std::string launcherFolder)
    : SystemPlatform(std::move(launcherFolder)), exePath_(std::move(exePath))
{
    SetPlatform(this);
}

FakeExecutable::~FakeExecutable() { SetPlatform(nullptr); }

Child::Child(const std::vector<std::string>& argv)
{
    const ChildPipes child = StartWithPipes(argv);
    process_ = child.process;
    in_ = child.in;
    out_ = child.out;
    err_ = child.err;
    // Each thread fills its own string of result_, so no lock is needed as long as result_ is read
    // after both joins.
    outReader_ = std::thread([this] { result_.out = DrainPipe(out_); });
    errReader_ = std::thread([this] { result_.err = DrainPipe(err_); });
}

Child::~Child()
{
    ClosePipe(in_);
    if (process_ != -1) {
        // Killing comes before joining: the readers return when the output ends, which a child
        // still running could put off for ever.
        KillChild(process_);
        WaitChild(process_);
    }
    if (outReader_.joinable())
        outReader_.join();
    if (errReader_.joinable())
        errReader_.join();
    ClosePipe(out_);
    ClosePipe(err_);
}

void Child::Write(const std::string& text) { WritePipe(in_, text); }

RunResult Child::Wait()
{
    // End of input lets a child that reads to the end finish. Call Wait once: a second join would
    // throw.
    ClosePipe(in_);
    outReader_.join();
    errReader_.join();
    ClosePipe(out_);
    ClosePipe(err_);
    result_.exitCode = WaitChild(process_);
    return result_;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input)
{
    Child child(argv);
    child.Write(input);
    return child.Wait();
}

std::string ExecutableName(const std::string& name)
{
#ifdef _WIN32
    return name + ".exe";
#else
    return name;
#endif
}

std::string ToolPath(const std::string& name) { return FolderOf(ExecutableFilePath()) + ExecutableName(name); }

} // namespace restest
