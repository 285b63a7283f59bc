#include "Driver.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "ExitStatus.h"
#include "RunRecord.h"
#include "Version.h"
#include "cmdline/Options.h"
#include "cmdline/SwitchTable.h"
#include "finder/DeleteHandler.h"
#include "finder/ExtensionFinder.h"
#include "finder/SplitList.h"
#include "platform/Platform.h"

namespace extsweep {

namespace {

constexpr std::string_view kNoExtensions = "\nPlease specify the extension(s).";
constexpr std::string_view kNoCurrentFolder = "\nCannot determine the current directory.";
constexpr std::string_view kReportNotice = "\nProgram is running in test (report) mode.";
constexpr std::string_view kNoExcludedFolders = "\nPlease specify the folder name(s) to exclude.";
constexpr std::string_view kExcludedPath = "\n-exclude takes folder names, not paths: ";
constexpr std::string_view kVersion = "extsweep " EXTSWEEP_VERSION_TEXT "\n";

// The walk runs on one thread per core, up to a ceiling, unless EXTSWEEP_THREADS says
// otherwise. Deleting is the kernel's work per file and still gains from 8 to 15 workers. A
// report only lists, and every line goes through the one writing thread: from 8 cores up the
// workers leave it a core of its own (on 15 cores, 14 workers reported the 200k tree in
// 22.7 ms, 12 in 23.1 and 15 in 26.2). Its entries cost so little that a thread's start pays
// only on a big tree: past the first 8, workers join once the walk has gone on for 2 ms
// (bench/RESULTS.md). The ceiling also keeps a very large machine from opening a listing per
// core for one tree. When the listings wait on the system (a cold disk, a network share), the
// walk grows to kMaxWorkers, whatever the cores: there the folders in flight are what pays
// (see SlowListings).
constexpr int kMaxDefaultWorkers = 16;
constexpr int kReportCoresForWriter = 8;
constexpr int kEarlyReportWorkers = 8;
constexpr std::chrono::milliseconds kLateReportStart{2};
constexpr int kMaxWorkers = 64;
// The lines the workers hold ahead of the writer are what a failed output loses: when
// deleting, the names of files deleted, so the walk keeps them to the finder's cap. A report
// deletes nothing, and there the cap only bounds the memory: half as much again let 14 workers
// report the 200k tree in 23.3 ms rather than 25.7, for 916 KiB added to one worker's peak at
// 1,000,000 files rather than 912 (twice as much: 22.7 ms, 1,092 KiB).
constexpr std::size_t kReportHeldLines = 384u << 10;

// EXTSWEEP_THREADS=N sets the number of workers, which then stays as set; 1 is the one-thread
// walk. A value that is not a number from 1 up is ignored.
bool WorkersSet(int& count) {
    std::string value;
    if (GetEnvironment("EXTSWEEP_THREADS", value) && !value.empty() && value.size() <= 6 &&
        value.find_first_not_of("0123456789") == std::string::npos) {
        count = std::stoi(value);
        if (count >= 1) {
            if (count > kMaxWorkers) count = kMaxWorkers;
            return true;
        }
    }
    return false;
}

int WorkerCount(bool reportOnly) {
    const int processors = ProcessorCount();
    const bool writerCore = reportOnly && processors >= kReportCoresForWriter;
    return std::min(writerCore ? processors - 1 : processors, kMaxDefaultWorkers);
}

int Refuse(RunRecord& record, std::string_view message, std::string_view detail = {}) {
    record.Write(message);
    record.Write(detail);
    record.Flush();
    return kExitUsage;
}

}  // namespace

void PrintUsage(RunRecord& record) {
    record.Write("ExtSweep deletes files in folders and sub-folders based on extensions.");
    record.Write("It does not delete folders.");
    record.Write(
        "\nSyntax: extsweep -ext \"Extension List\" [-test] [-path:<Path>] "
        "[-exclude \"Folder List\"]");
    record.Write("\n-ext  : specifies the file extensions to be deleted.");
    record.Write("\n-test : forces the program to run it report mode. Files are not actually ");
    record.Write("deleted, only reported as 'marked for delete'. Good for testing.");
    record.Write(
        "\n-path : Specifies an explicit path within which files and folders are searched.");
    record.Write("If path is not specified, the current directory is used.");
    record.Write("\n-exclude : specifies the names of folders, separated by commas, that are ");
    record.Write("not searched, at any depth. The path itself is always searched.");
    record.Write("\nExample:\nDelete file from current directory and its sub-folders:");
    record.Write("extsweep -ext \"obj,ilk,pch\"");
    record.Write("\nCopyright (c) 2026 the extsweep authors. Free to use, copy and change.");
    record.Write("\nHome page: https://extsweep.example/");
    record.Write("\nSend bug reports to: bugs@extsweep.example\n");
}

int RunExtSweep(int argc, const char* const* argv) {
    // Without an output there is no record of what goes: refuse before anything is touched.
    if (!OutputIsOpen()) {
        WriteErrorOutput("extsweep: standard output is closed; nothing was done\n");
        return kExitOutputFailed;
    }
    RunRecord record;
    if (argc <= 1) {
        PrintUsage(record);
        return Refuse(record, {});
    }
    SwitchTable switches;
    const int switchCount = switches.Parse(argc, argv);
    const Options options = ReadOptions(switches);
    // Asking for help is never an error, and comes before every check: whatever else the
    // command line holds, nothing is touched.
    if (options.help) {
        PrintUsage(record);
    } else if (options.version) {
        record.Write(kVersion);
    }
    if (options.help || options.version) return record.Flush() ? kExitOk : kExitOutputFailed;
    if (switchCount < 1) return kExitUsage;
    if (!options.hasExtensions) {
        PrintUsage(record);
        return Refuse(record, {});
    }
    if (options.extensionList.empty()) return Refuse(record, kNoExtensions);
    if (!options.unknownSwitch.empty()) {
        return Refuse(record, "\nUnknown switch: ", options.unknownSwitch);
    }
    if (options.hasUnexpectedArgument) {
        return Refuse(record, "\nUnexpected argument: ", options.unexpectedArgument);
    }
    if (options.hasExcludedFolders) {
        bool named = false;
        for (const std::string_view item : SplitList(options.excludedFolders)) {
            if (FindLastSeparator(item) != std::string_view::npos)
                return Refuse(record, kExcludedPath, item);
            named = named || !item.empty();
        }
        if (!named) return Refuse(record, kNoExcludedFolders);
    }

    // Without a root the walk starts in the current folder itself; its path only names it. An
    // empty root would sweep the top of the current drive: never guess.
    std::string root = options.root;
    const bool current = root.empty();
    if (current && !GetCurrentFolder(root)) return Refuse(record, kNoCurrentFolder);

    // Items that cannot mean what they seem to are said once, aside from the record, and the
    // run goes on as typed: scripts may rely on what it does.
    const std::string warnings = ExtensionListWarnings(options.extensionList);
    if (!warnings.empty()) WriteErrorOutput(warnings);

    ProtectOutputFiles();
    ExtensionFinder finder;
    finder.SetRootPath(root, current);
    finder.AddExtensions(options.extensionList);
    finder.ExcludeFolders(options.excludedFolders);
    // One handler writes into the record itself; with workers, each writes into its own lines.
    const auto makeHandler = [&](RecordLines& lines) {
        auto handler = std::make_unique<DeleteHandler>(lines);
        handler->SetReportOnly(options.reportOnly);
        return std::unique_ptr<FoundHandler>(std::move(handler));
    };
    int workers = 0;
    const bool set = WorkersSet(workers);
    if (!set) workers = WorkerCount(options.reportOnly);
    finder.AllowWorkersWhenSlow(set ? workers : kMaxWorkers);
    // By default the walk begins on this thread alone: a small tree is swept before a worker
    // would have started.
    if (!set) finder.WalkAloneFirst(ExtensionFinder::kAloneOpening);
    if (!set && options.reportOnly) finder.StartLate(kEarlyReportWorkers, kLateReportStart);
    if (options.reportOnly) finder.CapHeldLines(kReportHeldLines);
    if (workers == 1) {
        const std::unique_ptr<FoundHandler> handler = makeHandler(record);
        finder.SetHandler(handler.get());
        finder.Search();
    } else {
        finder.SearchInParallel(workers, record, makeHandler);
    }

    record.Totals();
    if (options.reportOnly) record.Write(kReportNotice);
    record.Flush();
    return record.ExitStatus();
}

}  // namespace extsweep
