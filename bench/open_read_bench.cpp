// What the system asks of every small file a pack reads, apart from any coding: open it in its
// folder, look at it, read it, close it, through the same platform calls the workers make, from
// one thread up to one per processor. The CPU time is the whole process's, so that the time
// threads spend waiting for each other in the kernel (its one table of open files per process,
// whose lock every open and close takes) shows beside the work itself. The files come from the
// folder named by KOB_BENCH_TREE when it is set (every regular file below it), else 20,000 files
// of 0.1-8 KiB in 200 folders are made in a temporary folder and removed afterwards.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/handle.h"
#include "platform/input_file.h"

namespace {

namespace fs = std::filesystem;
using kob::platform::Handle;

struct Tree {
    struct File {
        std::size_t folder;
        std::string name;
        std::string path;
    };
    std::vector<Handle> folders;  // kept open, as the walk keeps its folders for their files
    std::vector<File> files;
    fs::path made;  // the temporary folder made for the files, if any
    ~Tree() {
        std::error_code ignored;
        if (!made.empty()) fs::remove_all(made, ignored);
    }
};

void makeFiles(const fs::path& root) {
    std::mt19937 random(20000);
    std::uniform_int_distribution<int> size(100, 8192);
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        const fs::path folder = root / ("d" + std::to_string(i / 100));
        if (i % 100 == 0) fs::create_directories(folder);
        body.assign(static_cast<std::size_t>(size(random)), static_cast<char>('a' + i % 26));
        std::ofstream(folder / ("f" + std::to_string(i) + ".xml"), std::ios::binary) << body;
    }
}

// Lists every regular file below `path`, keeping each folder open.
void list(const std::string& path, Tree& tree) {
    Handle folder;
    if (kob::platform::openFolder(path, folder) != 0) return;
    std::vector<kob::platform::FolderEntry> entries;
    if (kob::platform::listFolder(folder.get(), entries) != 0) return;
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    const std::size_t index = tree.folders.size();
    tree.folders.push_back(std::move(folder));
    for (const auto& entry : entries) {
        const std::string below = path + "/" + entry.name;
        if (entry.kind == kob::platform::FileKind::folder) {
            list(below, tree);
        } else if (entry.kind == kob::platform::FileKind::regular) {
            tree.files.push_back({index, entry.name, below});
        }
    }
}

void fill(Tree& t) {
    const char* given = std::getenv("KOB_BENCH_TREE");
    std::string root;
    if (given != nullptr && *given != '\0') {
        root = given;
    } else {
        t.made = fs::temp_directory_path() /
                 ("kob_open_read_bench_" + std::to_string(std::random_device{}()));
        makeFiles(t.made);
        root = t.made.string();
    }
    list(root, t);
    std::cerr << t.files.size() << " files in " << t.folders.size() << " folders below " << root
              << "\n";
}

const Tree& theTree() {
    static Tree tree;  // removes the files it made when the program ends
    static const bool filled = (fill(tree), true);
    (void)filled;
    return tree;
}

// Each thread takes every n-th file from its own start, so that no counter is shared.
void openLookReadClose(benchmark::State& state) {
    const Tree& tree = theTree();
    if (tree.files.empty()) {
        state.SkipWithError("no files to read");
        return;
    }
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    const auto step = static_cast<std::size_t>(state.threads());
    std::size_t next = static_cast<std::size_t>(state.thread_index());
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        const Tree::File& f = tree.files[next % tree.files.size()];
        next += step;
        kob::platform::InputFile file;
        kob::platform::FileStatus status;
        std::size_t got = 0;
        if (file.openIn(tree.folders[f.folder].get(), f.name, f.path) != 0 ||
            file.describe(status) != 0 || file.read(buffer, got) != 0) {
            state.SkipWithError("cannot read a file");
            break;
        }
        bytes += got;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

}  // namespace

// Per file: the real time and the process's CPU time, over all threads, per file read.
BENCHMARK(openLookReadClose)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->Threads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK_MAIN();
