/*
 * Turns a folder tree into a list of regular files and a list of problems in words. ScanGameFolder
 * resolves the root and hands it to a Walker, which descends recursively and appends to one shared
 * result; the files are then sorted and neighbours compared without regard to case. A bad entry
 * adds a problem and the walk goes on, so a filled file list does not by itself mean success: look
 * at the problems too. StatSource refreshes a listed file's stat fields through the same FillStat,
 * so old and new values compare directly.
 */
#include "Scan.h"

#include "DiskPaths.h"
#include "Names.h"
#include "NameCase.h"
#include "Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

// Both paths must be resolved already. The character after the prefix has to be a slash: with root
// "/game", "/game2/x" shares the prefix but has '2' there and is outside.
bool IsInside(const std::string& root, const std::string& resolved)
{
    return resolved == root || (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0 &&
                                resolved[root.size()] == '/');
}

void FillStat(SourceFile& f, const struct stat& st)
{
    f.size = static_cast<uint64_t>(st.st_size);
    // The cast comes before the multiplication so that it is done in 64 bits: 5 s and 20 ns become
    // 5000000020.
    f.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.ctimeNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    f.inode = st.st_ino;
    f.device = st.st_dev;
}

class Walker {
public:
    explicit Walker(std::string root) : root_(std::move(root)) {}

    // `stack` holds the device and inode of each folder from the root down to diskDir, and is back
    // to its former content when the call returns. relDir is empty only for the root, so that
    // paths get no leading slash.
    void Walk(const std::string& diskDir, const std::string& relDir, std::vector<std::pair<uint64_t, uint64_t>>& stack)
    {
        std::unique_ptr<DIR, DirCloser> dir(opendir(diskDir.c_str()));
        if (!dir) {
            Problem(relDir.empty() ? "." : relDir, std::string("cannot be read: ") + std::strerror(errno));
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (dirent* e = readdir(dir.get())) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            names.emplace_back(e->d_name);
        }
        // Closed before the recursion below, so that a deep tree does not hold one open descriptor
        // per level.
        dir.reset();
        // readdir gives names in no set order; sorting makes the problems come out in the same
        // order on each run.
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const std::string rel = relDir.empty() ? name : relDir + "/" + name;
            const std::string disk = diskDir + "/" + name;
            struct stat lst;
            if (lstat(disk.c_str(), &lst) != 0) {
                Problem(rel, std::string("cannot be read: ") + std::strerror(errno));
                continue;
            }
            // For anything but a link the lstat result already describes the entry; a link's is
            // replaced below by its target's.
            struct stat st = lst;
            if (S_ISLNK(lst.st_mode)) {
                const std::string target = RealPath(disk);
                if (target.empty()) {
                    Problem(rel, "is a symbolic link that leads nowhere");
                    continue;
                }
                // IsInside accepts the root itself, so this case has to be caught before it.
                if (target == root_) {
                    Problem(rel, "is a symbolic link to a folder that contains it (a loop)");
                    continue;
                }
                if (!IsInside(root_, target)) {
                    Problem(rel, "is a symbolic link that leaves the game folder (to " + target + ")");
                    continue;
                }
                if (stat(disk.c_str(), &st) != 0) {
                    Problem(rel, std::string("cannot be read: ") + std::strerror(errno));
                    continue;
                }
            }
            if (S_ISDIR(st.st_mode)) {
                // Only folders on the current path count as a loop. A folder reached twice by
                // different ways, say directly and through a link beside it, is walked both times
                // and its files are listed under both paths.
                const std::pair<uint64_t, uint64_t> id{st.st_dev, st.st_ino};
                if (std::find(stack.begin(), stack.end(), id) != stack.end()) {
                    Problem(rel, "is a symbolic link to a folder that contains it (a loop)");
                    continue;
                }
                if (const std::string why = WhyPathCannotBePublished(rel); !why.empty()) {
                    // Checked again for the files inside; a folder name alone would
                    // hide them all behind one message.
                    Problem(rel, "cannot be published: " + why);
                    continue;
                }
                stack.push_back(id);
                Walk(disk, rel, stack);
                stack.pop_back();
                continue;
            }
            // Anything that would not yield plain bytes, such as a socket, a device or a pipe,
            // ends here, also when reached through a link.
            if (!S_ISREG(st.st_mode)) {
                Problem(rel, "is not a regular file, a folder or a link to one");
                continue;
            }
            if (const std::string why = WhyPathCannotBePublished(rel); !why.empty()) {
                Problem(rel, "cannot be published: " + why);
                continue;
            }
            SourceFile f;
            f.path = rel;
            f.diskPath = disk;
            FillStat(f, st);
            result.files.push_back(std::move(f));
        }
    }

    void Problem(const std::string& rel, const std::string& text)
    {
        result.problems.push_back("\"" + PrintableName(rel) + "\" " + text);
    }

    ScanResult result;

private:
    std::string root_;
};
} // namespace

// On failure the fields keep their former values. The path members are not touched in either case.
bool StatSource(SourceFile& file)
{
    struct stat st;
    if (stat(file.diskPath.c_str(), &st) != 0) return false;
    FillStat(file, st);
    return true;
}

ScanResult ScanGameFolder(const std::string& gameDir)
{
    // Link targets come from RealPath too, so the prefix test in IsInside compares like with like
    // even when gameDir is relative or itself a link.
    const std::string root = RealPath(gameDir);
    struct stat st;
    if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ScanResult r;
        r.problems.push_back("the game folder \"" + gameDir + "\" is not a folder");
        return r;
    }
    Walker walker(root);
    // The root starts the stack, so a folder below that turns out to be the root again is seen as
    // a loop.
    std::vector<std::pair<uint64_t, uint64_t>> stack{{st.st_dev, st.st_ino}};
    walker.Walk(root, "", stack);
    auto& files = walker.result.files;
    // The walk's order is not byte order of whole paths: it visits folder "a" before file "a.txt",
    // yet "a.txt" sorts before "a/b" because '.' is less than '/'.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });

    // The launcher keys its entries by path without regard to letter case and
    // drops the second of two such paths; its players would never get that file.
    // The comparison is the launcher's own (NameCase.h).
    std::vector<std::pair<std::u16string, const SourceFile*>> folded;
    // The pairs point into `files`, which must not grow, shrink or be reordered from here on.
    folded.reserve(files.size());
    for (const auto& f : files) folded.emplace_back(Utf8ToUtf16(f.path), &f);
    // Being stable, the sort keeps byte order among names that compare equal, so the messages are
    // the same on each run.
    std::stable_sort(folded.begin(), folded.end(),
                     [](const auto& a, const auto& b) { return CompareNamesIgnoringCase(a.first, b.first) < 0; });
    // Equal names are adjacent after the sort, so comparing neighbours is enough; three spellings
    // of one name give two messages.
    for (size_t i = 1; i < folded.size(); ++i)
        if (CompareNamesIgnoringCase(folded[i].first, folded[i - 1].first) == 0)
            walker.result.problems.push_back("\"" + PrintableName(folded[i - 1].second->path) + "\" and \"" +
                                             PrintableName(folded[i].second->path) +
                                             "\" differ only in letter case; the launcher would keep only one of them");
    // A member of a local object is not moved implicitly on return; without std::move both vectors
    // would be copied.
    return std::move(walker.result);
}
