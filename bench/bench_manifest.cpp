// Reading a manifest of 100,000 entries into the entry set, side by side with
// pugixml's bare parse of the same bytes; prints the time ratio and the peak
// resident memory of each, measured in a child process of its own.
#include "manifest/File.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestWriter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <utility>
#include <pugixml.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kEntries = 100000;

const std::string& Document()
{
    static const std::string doc = [] {
        FileList list;
        list.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            char path[64];
            std::snprintf(path, sizeof path, "data\\pack%03d\\file%06d.dat", i / 1000, i);
            char hash[33];
            std::snprintf(hash, sizeof hash, "%08x%08x%08x%08x", i * 2654435761u, i ^ 0x5bd1e995, i * 40503u, ~i);
            std::u16string p;
            for (const char* c = path; *c; ++c)
                p.push_back(static_cast<char16_t>(*c));
            std::u16string h;
            for (const char* c = hash; *c; ++c)
                h.push_back(static_cast<char16_t>(*c));
            list.emplace_back(i % 50 == 0, i % 97 == 0, p, h, 1000 + i, 0x41DAC84F421AFF22ull + static_cast<uint64_t>(i));
        }
        File self(false, false, u"launcher", u"0123456789abcdef0123456789abcdef", 12345, 0);
        return WriteManifest(list, self);
    }();
    return doc;
}

void BM_PugixmlBareParse(benchmark::State& state)
{
    const std::string& doc = Document();
    for (auto _ : state) {
        pugi::xml_document d;
        benchmark::DoNotOptimize(d.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_ReadManifest(benchmark::State& state)
{
    const std::string& doc = Document();
    for (auto _ : state) {
        FileSet entries;
        File self;
        benchmark::DoNotOptimize(ReadManifest(doc, entries, self));
        if (entries.size() != kEntries)
            state.SkipWithError("wrong entry count");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

BENCHMARK(BM_PugixmlBareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManifest)->Unit(benchmark::kMillisecond);

// Peak resident memory (KiB) of a fresh child: after it built the document, and
// after it also ran `work` once. Run before the parent has grown, so that the
// child inherits no freed heap that would hide what `work` needs.
template <class Work>
std::pair<long, long> PeakKiB(Work work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {0, 0};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage u{};
        Document();
        getrusage(RUSAGE_SELF, &u);
        long values[2] = {u.ru_maxrss, 0};
        work();
        getrusage(RUSAGE_SELF, &u);
        values[1] = u.ru_maxrss;
        (void)!write(fds[1], values, sizeof values);
        _exit(0);
    }
    close(fds[1]);
    long values[2] = {0, 0};
    (void)!read(fds[0], values, sizeof values);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return {values[0], values[1]};
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            times[r.benchmark_name()] = r.GetAdjustedCPUTime(); // CPU time: the machine may be shared
    }
    std::map<std::string, double> times;
};
} // namespace

int main(int argc, char** argv)
{
    const auto bareKiB = PeakKiB([] {
        const std::string& doc = Document();
        pugi::xml_document d;
        d.load_buffer(doc.data(), doc.size(), pugi::parse_default, pugi::encoding_utf8);
    });
    const auto oursKiB = PeakKiB([] {
        FileSet entries;
        File self;
        ReadManifest(Document(), entries, self);
    });

    benchmark::Initialize(&argc, argv);
    Document();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.times["BM_PugixmlBareParse"];
    const double ours = reporter.times["BM_ReadManifest"];
    if (bare > 0 && ours > 0)
        std::printf("\nmanifest of %d entries, %zu bytes: ReadManifest / bare parse (CPU time) = %.2fx (target: within 3x)\n",
                    kEntries, Document().size(), ours / bare);
    std::printf("peak resident memory with the document built (%ld KiB): bare parse +%ld KiB, "
                "ReadManifest +%ld KiB (%.2fx)\n",
                bareKiB.first, bareKiB.second - bareKiB.first, oursKiB.second - oursKiB.first,
                static_cast<double>(oursKiB.second - oursKiB.first) /
                    static_cast<double>(bareKiB.second - bareKiB.first > 0 ? bareKiB.second - bareKiB.first : 1));
    benchmark::Shutdown();
    return 0;
}
