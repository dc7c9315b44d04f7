#include "ResourceTestUtil.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>

#include "ResourceTable.h"

namespace restest {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "restest-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

namespace {
void Chunk(std::string& png, const char* type, const std::string& data)
{
    auto be32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            png.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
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
    const uint16_t n = static_cast<uint16_t>(raw.size());
    z += {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8), static_cast<char>(~n & 0xFF),
          static_cast<char>((~n >> 8) & 0xFF)};
    z += raw;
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
    : PosixPlatform(std::move(launcherFolder)), exePath_(std::move(exePath))
{
    SetPlatform(this);
}

FakeExecutable::~FakeExecutable() { SetPlatform(nullptr); }

namespace {
std::string Drain(int fd)
{
    std::string s;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

int Spawn(const std::vector<std::string>& argv, int& in, int& out, int& err)
{
    int pin[2], pout[2], perr[2];
    if (::pipe2(pin, O_CLOEXEC) || ::pipe2(pout, O_CLOEXEC) || ::pipe2(perr, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(pin[0], 0);
        ::dup2(pout[1], 1);
        ::dup2(perr[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pin[0]);
    ::close(pout[1]);
    ::close(perr[1]);
    in = pin[1];
    out = pout[0];
    err = perr[0];
    return pid;
}

int WaitExit(int pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input)
{
    std::signal(SIGPIPE, SIG_IGN);
    int in, out, err;
    int pid = Spawn(argv, in, out, err);
    if (!input.empty())
        (void)!::write(in, input.data(), input.size());
    ::close(in);
    RunResult r;
    std::thread errReader([&] { r.err = Drain(err); });
    r.out = Drain(out);
    errReader.join();
    ::close(out);
    ::close(err);
    r.exitCode = WaitExit(pid);
    return r;
}

Child::Child(const std::vector<std::string>& argv)
{
    int err;
    pid_ = Spawn(argv, in_, out_, err);
    ::close(err);
}

Child::~Child()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        WaitExit(pid_);
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

void Child::WriteLine(const std::string& line)
{
    std::string l = line + "\n";
    (void)!::write(in_, l.data(), l.size());
}

RunResult Child::Wait()
{
    ::close(in_);
    in_ = -1;
    RunResult r;
    r.out = Drain(out_);
    r.exitCode = WaitExit(pid_);
    pid_ = -1;
    return r;
}

std::string ToolPath(const std::string& name) { return FolderOf(ExecutableFilePath()) + name; }

} // namespace restest
