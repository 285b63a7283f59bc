// The scheduler's caps, driven on one thread: each holds a worker back (its folder put aside,
// or a folder not handed out) exactly when what is held ahead of the writer passes it. Then
// workers waiting in Take: a worker is woken only for a folder it may take, so each change
// that lets one be taken must wake one (a lost wake-up hangs the test).
#include "finder/FolderScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordLines.h"
#include "StretchList.h"
#include "platform/Platform.h"

namespace {

using extsweep::FolderListing;
using extsweep::FolderScheduler;
using extsweep::FolderTask;
using extsweep::HeldLines;
using extsweep::OrderedWriter;
using extsweep::StretchList;

// A line of about `bytes` bytes.
void Fill(HeldLines& lines, std::size_t bytes) {
    lines.MarkedForDelete(std::string(bytes, 'x'));
}

struct Scheduling {
    FolderScheduler scheduler;
    FolderTask root;
    HeldLines none;

    explicit Scheduling(int workers = 0, std::size_t maxHeld = FolderScheduler::kMaxHeldBytes)
        : scheduler(false, workers, maxHeld) {
        scheduler.AddRoot("r");
        EXPECT_TRUE(scheduler.TryTake(root));
    }

    // A sub-folder of `parent`, taken at once.
    FolderTask Child(const FolderTask& parent, const std::string& name = "d") {
        scheduler.AddFolder(parent, none, parent.path + "/" + name, name, nullptr);
        FolderTask child;
        EXPECT_TRUE(scheduler.TryTake(child));
        return child;
    }

    // The head, and a folder after it whose lines pass the cap on bytes held.
    FolderTask head;
    FolderTask later;
    void HoldLaterPastTheCap() {
        head = Child(root);
        later = Child(root);
        HeldLines many;
        Fill(many, FolderScheduler::kMaxHeldBytes);
        EXPECT_FALSE(scheduler.Publish(later, many));
    }
    // `count` workers waiting in Take, each counting in `took` a folder it got.
    std::vector<std::thread> Waiting(int count, std::atomic<int>& took) {
        std::vector<std::thread> waiting;
        for (int i = 0; i < count; ++i) {
            waiting.emplace_back([&] {
                FolderTask waited;
                if (scheduler.Take(waited)) ++took;
            });
        }
        return waiting;
    }
    // A folder taken beside workers that wait, once they all do (for a while at most).
    bool TakeBesideThem(FolderTask& task) {
        for (int i = 0; i < 5000; ++i) {
            if (scheduler.TryTake(task)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // And past the block the head may still earn, so the head's next lines hold it back.
    void HoldLaterPastTheHeadRoom() {
        HoldLaterPastTheCap();
        HeldLines room;
        Fill(room, FolderScheduler::kHeadRoom);
        EXPECT_FALSE(scheduler.Publish(later, room));
        HeldLines little;
        Fill(little, 1000);
        EXPECT_FALSE(scheduler.Publish(head, little)) << "the head went on past the cap";
    }
};

// Lines held ahead of the writer: past the cap, the scheduler's own or one the walk set, a folder
// that is not the head is put aside.
TEST(FolderScheduler, BytesHeldPastTheCapPutTheFolderAside) {
    for (const std::size_t cap :
         {FolderScheduler::kMaxHeldBytes, 2 * FolderScheduler::kMaxHeldBytes}) {
        Scheduling s(0, cap);
        const FolderTask head = s.Child(s.root);
        const FolderTask later = s.Child(s.root);
        HeldLines some;
        Fill(some, cap - 1000);
        EXPECT_TRUE(s.scheduler.Publish(later, some)) << "a cap of " << cap;
        HeldLines many;
        Fill(many, 1000);
        EXPECT_FALSE(s.scheduler.Publish(later, many)) << "a cap of " << cap;
        // The head still goes on within a block past the cap, its lines being ready at once.
        HeldLines more;
        Fill(more, 1000);
        EXPECT_TRUE(s.scheduler.Publish(head, more)) << "a cap of " << cap;
    }
}

// Lines held behind the head were earned as well: past the cap and a block with them, the head
// goes on only while the writer waits for a block, and until that block is ready. Else a head with
// the cap held behind it would earn a cap of ready lines on top.
TEST(FolderScheduler, LinesHeldBehindTheHeadHoldItBackButForTheBlockTheWriterWaitsFor) {
    Scheduling s;
    s.HoldLaterPastTheHeadRoom();
    s.scheduler.PutAside(s.head, s.none);
    FolderTask rest;
    EXPECT_FALSE(s.scheduler.TryTake(rest)) << "the head handed out past the cap";
    constexpr std::size_t kBlock = 1u << 16;
    StretchList out;
    std::thread writer([&] { EXPECT_TRUE(s.scheduler.AwaitLines(out, kBlock)); });
    ASSERT_TRUE(s.scheduler.Take(rest)) << "the head is handed out when the writer waits";
    HeldLines half;
    Fill(half, kBlock / 2);
    EXPECT_TRUE(s.scheduler.Publish(rest, half)) << "the head stopped short of the block";
    HeldLines block;
    Fill(block, kBlock / 2);
    EXPECT_FALSE(s.scheduler.Publish(rest, block)) << "the head went on past the block";
    writer.join();
    EXPECT_GE(out.Bytes(), kBlock);
    s.scheduler.Wrote(false, true);
    EXPECT_FALSE(s.scheduler.Publish(rest, s.none)) << "the head went on with no writer waiting";
}

// A worker that waits for a folder holds no lines: the head may have its share, the two
// stretches it would hold, once it waits, and no more.
TEST(FolderScheduler, AWorkerWaitingForAFolderLeavesItsShareToTheHead) {
    Scheduling s;
    s.HoldLaterPastTheHeadRoom();
    std::thread idle([&] {
        FolderTask task;
        EXPECT_FALSE(s.scheduler.Take(task)) << "a folder was handed out past the cap";
    });
    // Once the worker waits, the head goes on.
    bool wentOn = false;
    for (int i = 0; i < 5000 && !wentOn; ++i) {
        wentOn = s.scheduler.Publish(s.head, s.none);
        if (!wentOn) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(wentOn) << "the head was held back while a worker waited with nothing";
    HeldLines share;
    Fill(share, 2 * s.scheduler.Stretch());
    EXPECT_FALSE(s.scheduler.Publish(s.head, share)) << "the head went on past the share";
    s.scheduler.Abandon(s.head, s.none);
    idle.join();
}

// With few workers, the lines of those that are not the head stop short of the cap, so that
// the head has a few blocks ahead of the writer; with many, the shares of those that wait are
// room enough.
TEST(FolderScheduler, FewWorkersLeaveTheHeadRoomBelowTheCap) {
    constexpr std::size_t kCap = FolderScheduler::kMaxHeldBytes;
    constexpr std::size_t kStretch = extsweep::OrderedWriter::kStretch;
    const struct {
        int workers;
        std::size_t others;  // what the other workers may hold
    } cases[] = {
        {0, kCap},
        {1, kCap + FolderScheduler::kHeadRoom - FolderScheduler::kHeadWants},
        {2, kCap + FolderScheduler::kHeadRoom - FolderScheduler::kHeadWants + 2 * kStretch},
        {4, kCap + FolderScheduler::kHeadRoom - FolderScheduler::kHeadWants + 6 * kStretch},
        {8, kCap},
        {64, kCap}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers");
        Scheduling s(c.workers);
        const FolderTask head = s.Child(s.root);
        const FolderTask later = s.Child(s.root);
        HeldLines most;
        Fill(most, c.others - 1000);
        EXPECT_TRUE(s.scheduler.Publish(later, most));
        HeldLines more;
        Fill(more, 2000);
        EXPECT_FALSE(s.scheduler.Publish(later, more));
        HeldLines block;
        Fill(block, FolderScheduler::kHeadRoom - 2000);
        EXPECT_TRUE(s.scheduler.Publish(head, block)) << "the head has a block past the others";
    }
}

// At the cap, a folder that comes before lines already held fills a gap: once enough workers
// wait that their shares pass the room the head wants, one of them may take the rest of the
// folder the head walks in, but not a folder after those lines, which would carry the walk
// further from the writer.
TEST(FolderScheduler, WorkersWaitingAtTheCapTakeAFolderThatComesBeforeLinesHeld) {
    constexpr int kWaiting = static_cast<int>(FolderScheduler::kHeadWants /
                                              FolderScheduler::Shares(1, OrderedWriter::kStretch)) +
                             1;
    Scheduling s(kWaiting + 2);
    FolderTask gap = s.Child(s.root);
    const FolderTask head = s.Child(gap);
    const FolderTask later = s.Child(s.root);
    HeldLines many;
    Fill(many, FolderScheduler::kMaxHeldBytes);
    EXPECT_FALSE(s.scheduler.Publish(later, many));
    EXPECT_FALSE(s.scheduler.AddFolder(later, s.none, "r/d/e", "e", nullptr));
    s.scheduler.PutAside(gap, s.none);  // the rest of it comes before the lines held
    FolderTask task;
    EXPECT_FALSE(s.scheduler.TryTake(task)) << "a folder was handed out past the cap";
    std::atomic<int> took{0};
    std::vector<std::thread> idle = s.Waiting(kWaiting, took);
    // Not ASSERT: the workers that wait must be let go of before the test ends.
    EXPECT_TRUE(s.TakeBesideThem(task))
        << "the folder before the lines held was left while workers waited";
    EXPECT_EQ(task.path, "r/d") << "not the rest of the folder before the lines held";
    FolderTask after;
    EXPECT_FALSE(s.scheduler.TryTake(after)) << "a folder after the lines held was handed out";
    s.scheduler.Abandon(head, s.none);
    for (std::thread& thread : idle) thread.join();
    EXPECT_EQ(took, 0);
}

// A folder another worker put aside before the lines held is taken by fewer waiting workers:
// the head keeps only its block from it. The rest of the folder the head walks in is not, for
// its lines wait for all the head has left there.
TEST(FolderScheduler, FewWaitingWorkersFillAGapOnlyOutsideTheFolderTheHeadWalksIn) {
    constexpr int kWaiting = static_cast<int>(FolderScheduler::kHeadRoom /
                                              FolderScheduler::Shares(1, OrderedWriter::kStretch)) +
                             1;
    static_assert(
        FolderScheduler::Shares(kWaiting, OrderedWriter::kStretch) <= FolderScheduler::kHeadWants,
        "so few that the head's room keeps every gap from them");
    Scheduling s(kWaiting + 2);
    FolderTask above = s.Child(s.root, "a");  // the head walks in it
    const FolderTask head = s.Child(above, "h");
    FolderTask gap = s.Child(s.root, "g");
    const FolderTask later = s.Child(s.root, "l");
    HeldLines many;
    Fill(many, FolderScheduler::kMaxHeldBytes);
    EXPECT_FALSE(s.scheduler.Publish(later, many));
    s.scheduler.PutAside(gap, s.none);
    std::atomic<int> took{0};
    std::vector<std::thread> idle = s.Waiting(kWaiting, took);
    FolderTask task;
    EXPECT_TRUE(s.TakeBesideThem(task))
        << "the folder before the lines held was left while workers waited";
    EXPECT_EQ(task.path, "r/g");
    s.scheduler.PutAside(above, s.none);  // its rest comes before the lines held as well
    FolderTask rest;
    EXPECT_FALSE(s.scheduler.TryTake(rest)) << "the rest of the folder the head walks in went";
    s.scheduler.Abandon(head, s.none);
    for (std::thread& thread : idle) thread.join();
    EXPECT_EQ(took, 0);
}

// Workers that join a slow walk: from the first on every worker hands its lines over at a short
// stretch, and each that joined widens the cap on bytes held by the rest of the two stretches
// a worker may hold beside it: the bound for as many workers holds.
TEST(FolderScheduler, WorkersThatJoinWidenTheCapByWhatTheyDoNotHold) {
    constexpr std::size_t kStretch = extsweep::OrderedWriter::kStretch;
    for (const int joined : {0, 1, 4}) {
        SCOPED_TRACE(std::to_string(joined) + " joined");
        Scheduling s;
        for (int i = 0; i < joined; ++i) s.scheduler.WorkerJoins();
        constexpr std::size_t kShort = FolderScheduler::kJoinedStretch;
        EXPECT_EQ(s.scheduler.Stretch(), joined == 0 ? kStretch : kShort);
        const FolderTask head = s.Child(s.root);
        const FolderTask later = s.Child(s.root);
        const std::size_t cap = FolderScheduler::kMaxHeldBytes + joined * 2 * (kStretch - kShort);
        HeldLines most;
        Fill(most, cap - 1000);
        EXPECT_TRUE(s.scheduler.Publish(later, most));
        HeldLines more;
        Fill(more, 2000);
        EXPECT_FALSE(s.scheduler.Publish(later, more));
    }
}

// The head's lines are ready at once, yet they wait for the writer all the same: past the cap
// the head is held back until the writer has written them, or a head faster than the writer
// would fill memory with ready lines. A writer that asks for more than the cap gets them.
TEST(FolderScheduler, ReadyLinesPastTheCapHoldTheHeadUntilTheWriterHasWrittenThem) {
    Scheduling s;
    FolderTask head = s.Child(s.root);
    HeldLines many;
    Fill(many, FolderScheduler::kMaxHeldBytes);
    EXPECT_FALSE(s.scheduler.Publish(head, many));
    s.scheduler.PutAside(head, s.none);
    FolderTask rest;
    EXPECT_FALSE(s.scheduler.TryTake(rest)) << "the head handed out past the cap";
    StretchList out;
    ASSERT_TRUE(s.scheduler.AwaitLines(out, 4 * FolderScheduler::kMaxHeldBytes));
    s.scheduler.Wrote(false, true);
    EXPECT_TRUE(s.scheduler.TryTake(rest));
}

// What is held for the writer takes about the memory of its lines: the few KiB of a folder,
// gathered in a worker's buffer with room for a stretch, are handed over in a buffer of their
// size, whether the writer is at the folder (the head's lines are ready at once) or not; the
// worker keeps its buffer for the next folder. (The head's few lines are copied behind the
// ready ones, where the next lines fill the same buffer.)
TEST(FolderScheduler, LinesHandedOverTakeAboutTheRoomTheyNeed) {
    struct Case {
        const char* name;
        std::size_t bytes;
        bool head;
    };
    for (const Case c :
         {Case{"a line to wait", 80, false}, Case{"a few lines to wait", 1500, false},
          Case{"some KiB to wait", 5000, false}, Case{"nearly a stretch to wait", 15000, false},
          Case{"some KiB of the head", 5000, true},
          Case{"nearly a stretch of the head", 15000, true}}) {
        SCOPED_TRACE(c.name);
        Scheduling s;
        const FolderTask head = s.Child(s.root);
        const FolderTask later = c.head ? FolderTask() : s.Child(s.root);
        const FolderTask& folder = c.head ? head : later;
        HeldLines lines;
        lines.Reserve(StretchList::kRoom);
        Fill(lines, c.bytes);
        s.scheduler.Done(folder, lines);
        EXPECT_GE(lines.Text().capacity(), StretchList::kRoom) << "the worker lost its buffer";
        if (!c.head) s.scheduler.Done(head, s.none);
        StretchList out;
        ASSERT_TRUE(s.scheduler.AwaitLines(out, 0));
        ASSERT_GT(out.Bytes(), c.bytes);
        std::size_t room = 0;
        for (const auto& stretch : out.Stretches()) room += stretch->Text().capacity();
        EXPECT_LE(room, 2 * out.Bytes());
    }
}

// A folder that adds a sub-folder no longer comes first: past the cap it goes aside at once,
// before it gathers lines for which the cap has no room.
TEST(FolderScheduler, AFolderAddingASubFolderPastTheCapGoesAside) {
    Scheduling s;
    s.HoldLaterPastTheCap();
    EXPECT_FALSE(s.scheduler.AddFolder(s.later, s.none, "r/d/e", "e", nullptr));
}

// Folders finished but not yet written: past the cap, too.
TEST(FolderScheduler, PartsHeldPastTheCapPutTheFolderAside) {
    Scheduling s;
    const FolderTask head = s.Child(s.root);
    const FolderTask later = s.Child(s.root);
    for (std::size_t i = 0; i < FolderScheduler::kMaxHeldParts; ++i) {
        HeldLines line;
        Fill(line, 1);
        EXPECT_TRUE(s.scheduler.Publish(later, line)) << i;
        s.scheduler.Done(s.Child(later), s.none);
    }
    HeldLines line;
    Fill(line, 1);
    EXPECT_FALSE(s.scheduler.Publish(later, line));
}

// Folders put aside keep their listings open: past the cap, no new folder is started but the
// head.
TEST(FolderScheduler, FoldersPutAsidePastTheCapStartNoOther) {
    Scheduling s;
    const int folders = FolderScheduler::kMaxPutAside + 1;
    for (int i = 0; i < folders; ++i) s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr);
    std::vector<FolderTask> tasks(folders);
    for (FolderTask& task : tasks) ASSERT_TRUE(s.scheduler.TryTake(task));
    for (int i = 1; i < folders; ++i) {
        tasks[i].listing = std::make_shared<FolderListing>();
        tasks[i].match = "m.obj";  // waits for the first line, so it is not taken again
        s.scheduler.PutAside(tasks[i], s.none);
    }
    const FolderTask head = s.Child(tasks[0]);
    s.scheduler.AddFolder(tasks[0], s.none, "r/d/e", "e", nullptr);
    FolderTask next;
    EXPECT_FALSE(s.scheduler.TryTake(next)) << "a new folder started past the cap";
    s.scheduler.Done(head, s.none);
    EXPECT_TRUE(s.scheduler.TryTake(next)) << "the head is always handed out";
}

// A folder with very many sub-folders: past the cap of pending folders, its listing waits.
TEST(FolderScheduler, PendingFoldersPastTheCapPutTheFolderAside) {
    Scheduling s;
    for (std::size_t i = 1; i < FolderScheduler::kMaxPending; ++i) {
        EXPECT_TRUE(s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr)) << i;
    }
    EXPECT_FALSE(s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr));
}

// While another worker is busy and enough folders are pending, the sub-folders a listing meets
// one after another are handed out a batch at a time: none of them until the batch is full.
TEST(FolderScheduler, SubFoldersMetWhileAllAreBusyGoOutABatchAtATime) {
    Scheduling s;
    const FolderTask busy = s.Child(s.root);
    const std::size_t batch = FolderScheduler::kBatch;
    for (std::size_t i = 0; i < batch; ++i)
        s.scheduler.AddFolder(s.root, s.none, "r/p", "p", nullptr);
    for (std::size_t i = 1; i < batch; ++i) {
        EXPECT_TRUE(s.scheduler.AddFolder(s.root, s.none, "r/k", "k", nullptr)) << i;
    }
    std::vector<FolderTask> pending(batch);
    for (FolderTask& task : pending) ASSERT_TRUE(s.scheduler.TryTake(task));
    FolderTask next;
    EXPECT_FALSE(s.scheduler.TryTake(next)) << "a sub-folder of an unfinished batch went out";
    s.scheduler.AddFolder(s.root, s.none, "r/k", "k", nullptr);
    for (std::size_t i = 0; i < batch; ++i) {
        ASSERT_TRUE(s.scheduler.TryTake(next)) << i;
        EXPECT_EQ(next.path, "r/k");
    }
}

// Sub-folders kept back for a batch keep their places in the record, and so do the lines met
// between them, which are kept with them rather than sending the batch out: before every line
// the worker met after them, and before the sub-folder those lines come with.
TEST(FolderScheduler, SubFoldersKeptBackKeepTheirPlaceBeforeLaterLines) {
    Scheduling s;
    std::vector<FolderTask> tasks;
    tasks.push_back(s.Child(s.root));
    for (std::size_t i = 0; i < FolderScheduler::kBatch; ++i) {
        s.scheduler.AddFolder(s.root, s.none, "r/p", "p", nullptr);
    }
    s.scheduler.AddFolder(s.root, s.none, "r/a", "a", nullptr);
    HeldLines between;
    between.MarkedForDelete("r/x.obj");
    s.scheduler.AddFolder(s.root, between, "r/b", "b", nullptr);
    EXPECT_TRUE(between.Empty());
    FolderTask task;
    while (s.scheduler.TryTake(task)) tasks.push_back(std::move(task));
    EXPECT_EQ(tasks.size(), FolderScheduler::kBatch + 1) << "the lines sent the batch out";
    HeldLines after;
    after.MarkedForDelete("r/y.obj");
    s.scheduler.Done(s.root, after);
    while (s.scheduler.TryTake(task)) tasks.push_back(std::move(task));
    ASSERT_EQ(tasks.size(), FolderScheduler::kBatch + 3);
    for (const FolderTask& folder : tasks) {
        HeldLines line;
        if (folder.path != "r/p") line.MarkedForDelete(folder.path + "/1.obj");
        s.scheduler.Done(folder, line);
    }
    std::string record;
    StretchList ready;
    while (s.scheduler.AwaitLines(ready, 0)) {
        for (const auto& stretch : ready.Stretches()) record += stretch->Text();
        ready.Clear();
    }
    EXPECT_EQ(record,
              "r/d/1.obj marked for delete.\n"
              "r/a/1.obj marked for delete.\n"
              "r/x.obj marked for delete.\n"
              "r/b/1.obj marked for delete.\n"
              "r/y.obj marked for delete.\n");
}

// Sub-folders kept back for a batch become pending when the worker next hands its lines over:
// a worker that began to wait after they were kept back is woken for them then, not only when
// the folder they were met in is done.
TEST(FolderScheduler, SubFoldersKeptBackAndHandedInWithLinesWakeAWaitingWorker) {
    Scheduling s;
    const FolderTask busy = s.Child(s.root);
    for (std::size_t i = 0; i < FolderScheduler::kBatch; ++i) {
        s.scheduler.AddFolder(s.root, s.none, "r/p", "p", nullptr);
    }
    s.scheduler.AddFolder(s.root, s.none, "r/k", "k", nullptr);  // kept back
    std::vector<FolderTask> pending(FolderScheduler::kBatch);
    for (FolderTask& task : pending) ASSERT_TRUE(s.scheduler.TryTake(task));
    FolderTask kept;
    ASSERT_FALSE(s.scheduler.TryTake(kept)) << "the sub-folder was not kept back";
    std::atomic<bool> took{false};
    std::thread worker([&] { took = s.scheduler.Take(kept); });
    // Most likely waiting by then; if not, it finds the folder free to take at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HeldLines line;
    Fill(line, 100);
    s.scheduler.Publish(s.root, line);
    for (int i = 0; i < 2000 && !took; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(took) << "the waiting worker slept through the sub-folder handed in";
    if (!took) s.scheduler.Abandon(s.root, s.none);  // lets it go
    worker.join();
    if (took) {
        EXPECT_EQ(kept.path, "r/k");
    }
}

// Lines kept with a batch are lines in the worker's hands: with them it holds no more than a
// stretch, past which the batch goes out with them.
TEST(FolderScheduler, LinesKeptWithABatchStayWithinAStretch) {
    Scheduling s;
    const FolderTask busy = s.Child(s.root);
    for (std::size_t i = 0; i < FolderScheduler::kBatch; ++i) {
        s.scheduler.AddFolder(s.root, s.none, "r/p", "p", nullptr);
    }
    HeldLines half;
    Fill(half, s.scheduler.Stretch() / 2);
    s.scheduler.AddFolder(s.root, half, "r/a", "a", nullptr);
    FolderTask task;
    for (std::size_t i = 0; i < FolderScheduler::kBatch; ++i) {
        ASSERT_TRUE(s.scheduler.TryTake(task));
        EXPECT_EQ(task.path, "r/p");
    }
    EXPECT_FALSE(s.scheduler.TryTake(task)) << "the first half stretch sent the batch out";
    HeldLines more;
    Fill(more, s.scheduler.Stretch() / 2);
    s.scheduler.AddFolder(s.root, more, "r/b", "b", nullptr);
    ASSERT_TRUE(s.scheduler.TryTake(task)) << "more than a stretch was kept";
    EXPECT_EQ(task.path, "r/a");
}

// The lines the writer gets until the walk is over, in the order it gets them.
std::string Record(FolderScheduler& scheduler) {
    std::string record;
    StretchList ready;
    while (scheduler.AwaitLines(ready, 0)) {
        for (const auto& stretch : ready.Stretches()) record += stretch->Text();
        ready.Clear();
    }
    return record;
}

// The folder being written enters the sub-folder it meets itself, as the one-thread walk does:
// the task becomes the sub-folder, and the rest of the folder, with its listing, is pending
// for any worker; the record keeps the order of the one-thread walk.
TEST(FolderScheduler, TheHeadEntersTheSubFolderItMeetsAndLeavesTheRestToOthers) {
    Scheduling s;
    const auto listing = std::make_shared<FolderListing>();
    FolderTask task = std::move(s.root);
    task.listing = listing;
    ASSERT_TRUE(task.head);
    HeldLines before;
    before.MarkedForDelete("r/a.obj");
    EXPECT_EQ(s.scheduler.MeetFolder(task, before, "r/d", "d", listing),
              FolderScheduler::Met::kEntered);
    EXPECT_EQ(task.path, "r/d");
    EXPECT_EQ(task.depth, 1);
    EXPECT_EQ(task.parent, listing);
    EXPECT_TRUE(task.head);
    FolderTask rest;
    ASSERT_TRUE(s.scheduler.TryTake(rest)) << "the rest of the folder was not left to others";
    EXPECT_EQ(rest.path, "r");
    EXPECT_EQ(rest.listing, listing);
    EXPECT_FALSE(rest.head);
    HeldLines after;
    after.MarkedForDelete("r/z.obj");
    s.scheduler.Done(rest, after);
    HeldLines below;
    below.MarkedForDelete("r/d/b.obj");
    s.scheduler.Done(task, below);
    EXPECT_EQ(Record(s.scheduler),
              "r/a.obj marked for delete.\n"
              "r/d/b.obj marked for delete.\n"
              "r/z.obj marked for delete.\n");
}

// A folder that is not the head, and a head held back by the writer, hand the sub-folder out
// as AddFolder does and keep their task.
TEST(FolderScheduler, OnlyAHeadThatMayGoOnEntersASubFolder) {
    Scheduling s;
    FolderTask head = s.Child(s.root);
    FolderTask later = s.Child(s.root);
    EXPECT_FALSE(later.head);
    EXPECT_EQ(s.scheduler.MeetFolder(later, s.none, "r/d/e", "e", nullptr),
              FolderScheduler::Met::kGoOn);
    EXPECT_EQ(later.path, "r/d");
    ASSERT_TRUE(head.head);
    HeldLines many;
    Fill(many, FolderScheduler::kMaxHeldBytes);
    EXPECT_FALSE(s.scheduler.Publish(head, many));
    EXPECT_EQ(s.scheduler.MeetFolder(head, s.none, "r/d/f", "f", nullptr),
              FolderScheduler::Met::kPutAside);
    EXPECT_EQ(head.path, "r/d");
    EXPECT_FALSE(head.head);
}

// The rest of a folder put aside by its head, the first pending folder in walk order, goes
// before every folder pending already: a worker that finishes its sub-folder takes it up.
TEST(FolderScheduler, TheRestOfTheHeadComesBeforeEveryPendingFolder) {
    Scheduling s;
    FolderTask first = s.Child(s.root);
    for (int i = 0; i < 3; ++i) s.scheduler.AddFolder(s.root, s.none, "r/p", "p", nullptr);
    ASSERT_EQ(s.scheduler.MeetFolder(first, s.none, "r/d/e", "e", nullptr),
              FolderScheduler::Met::kEntered);
    s.scheduler.Done(first, s.none);
    FolderTask next;
    ASSERT_TRUE(s.scheduler.TryTake(next));
    EXPECT_EQ(next.path, "r/d");
    EXPECT_TRUE(next.head);
}

// Every folder added while workers wait is taken, and the end of the walk wakes them all:
// workers that take their next folder apart from handing in the last, and with it.
TEST(FolderScheduler, WaitingWorkersTakeEveryFolderAddedAndEndWithTheWalk) {
    for (const bool together : {false, true}) {
        Scheduling s;
        std::atomic<int> taken{0};
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i) {
            workers.emplace_back([&] {
                FolderTask task;
                HeldLines none;
                bool more = s.scheduler.Take(task);
                while (more) {
                    ++taken;
                    if (together) {
                        more = s.scheduler.DoneThenTake(task, none);
                    } else {
                        s.scheduler.Done(task, none);
                        more = s.scheduler.Take(task);
                    }
                }
            });
        }
        const int folders = 200;
        for (int i = 0; i < folders; ++i) {
            s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr);
        }
        s.scheduler.Done(s.root, s.none);
        for (std::thread& worker : workers) worker.join();
        EXPECT_EQ(taken, folders) << together;
    }
}

// A worker woken for a folder wakes the next: every waiting worker gets one of the folders
// added while they wait, though the worker that added them goes on with its own and each that
// took one keeps it.
TEST(FolderScheduler, WorkersWokenForFoldersWakeTheNext) {
    Scheduling s;
    constexpr int kWorkers = 6;
    std::atomic<int> took{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.emplace_back([&] {
            FolderTask task;
            HeldLines none;
            bool more = s.scheduler.Take(task);
            if (more) ++took;
            while (more && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (more) more = s.scheduler.DoneThenTake(task, none);
        });
    }
    // Most of them waiting by then; any that is not finds a folder free to take at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < kWorkers; ++i) {
        s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr);
    }
    for (int i = 0; i < 5000 && took < kWorkers; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(took, kWorkers) << "workers slept beside folders free to take";
    release = true;
    s.scheduler.Done(s.root, s.none);
    for (std::thread& worker : workers) worker.join();
}

// A folder held back by the cap on held bytes is taken by a waiting worker once the writer
// has written the lines that held it back.
TEST(FolderScheduler, TheWriterTakingLinesWakesAWorkerForAFolderHeldBack) {
    Scheduling s;
    s.HoldLaterPastTheCap();
    s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr);
    FolderTask held;
    ASSERT_FALSE(s.scheduler.TryTake(held));
    std::atomic<bool> took{false};
    std::thread worker([&] { took = s.scheduler.Take(held); });
    // Most likely waiting by then; if not, it finds the folder free to take at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s.scheduler.Done(s.head, s.none);  // `later` is the head now, its lines ready
    StretchList out;
    ASSERT_TRUE(s.scheduler.AwaitLines(out, 0));
    s.scheduler.Wrote(false, true);
    worker.join();
    EXPECT_TRUE(took);
}

// Lines the writer took count against the cap until it has written them: a reader that stops
// reading holds the head back, so no more is earned than the cap allows.
TEST(FolderScheduler, LinesBeingWrittenHoldTheHeadBack) {
    Scheduling s;
    FolderTask head = s.Child(s.root);
    HeldLines some;
    Fill(some, FolderScheduler::kMaxHeldBytes / 4 * 3);
    EXPECT_TRUE(s.scheduler.Publish(head, some));
    StretchList out;
    ASSERT_TRUE(s.scheduler.AwaitLines(out, 1));
    HeldLines more;
    Fill(more, FolderScheduler::kMaxHeldBytes / 2);
    EXPECT_FALSE(s.scheduler.Publish(head, more))
        << "the head went on while its lines were written";
    s.scheduler.PutAside(head, s.none);
    FolderTask rest;
    EXPECT_FALSE(s.scheduler.TryTake(rest));
    s.scheduler.Wrote(false, true);
    EXPECT_TRUE(s.scheduler.TryTake(rest));
}

// The walk starts with one worker; another starts only for a folder that no worker waiting or
// starting would take, and no more than were allowed in all.
TEST(FolderScheduler, WorkersStartOnlyForFoldersNoOtherWouldTake) {
    Scheduling s;
    int starts = 0;
    s.scheduler.StartWorkersAsNeeded(
        3,
        [&] {
            ++starts;
            return true;
        },
        FolderScheduler::Later());
    s.scheduler.AddFolder(s.root, s.none, "r/a", "a", nullptr);
    EXPECT_EQ(starts, 1);
    s.scheduler.AddFolder(s.root, s.none, "r/b", "b", nullptr);
    EXPECT_EQ(starts, 2);
    FolderTask a;
    s.scheduler.WorkerStarted();
    ASSERT_TRUE(s.scheduler.Take(a));
    EXPECT_EQ(starts, 2) << "one started for b, which the worker on its way takes";
    FolderTask b;
    s.scheduler.WorkerStarted();
    ASSERT_TRUE(s.scheduler.Take(b));
    s.scheduler.AddFolder(s.root, s.none, "r/c", "c", nullptr);
    EXPECT_EQ(starts, 3);
    s.scheduler.AddFolder(s.root, s.none, "r/d", "d", nullptr);
    EXPECT_EQ(starts, 3) << "more started than were allowed";

    // The walk is not over while a worker started has not come for a folder yet.
    s.scheduler.Done(s.root, s.none);
    s.scheduler.Done(a, s.none);
    s.scheduler.Done(b, s.none);
    for (FolderTask rest; s.scheduler.TryTake(rest);) s.scheduler.Done(rest, s.none);
    std::atomic<bool> over{false};
    std::thread writer([&] {
        StretchList out;
        while (s.scheduler.AwaitLines(out, 0)) s.scheduler.Wrote(false, false);
        over = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(over) << "the walk ended before a worker it started came";
    s.scheduler.WorkerStarted();
    writer.join();
    EXPECT_TRUE(over);
}

// Workers allowed later start as the others do, but only once their time has come: before it,
// folders wait for the workers already walking.
TEST(FolderScheduler, LaterWorkersStartOnlyOnceTheirTimeHasCome) {
    using std::chrono::hours;
    const struct {
        int more;
        FolderScheduler::Later later;
        int starts;
    } cases[] = {
        {1, {2, hours(1)}, 1}, {1, {2, hours(0)}, 3}, {0, {2, hours(0)}, 2},
        {0, {2, hours(1)}, 0}, {3, {0, hours(0)}, 3},
    };
    for (const auto& c : cases) {
        Scheduling s;
        int starts = 0;
        s.scheduler.StartWorkersAsNeeded(
            c.more,
            [&] {
                ++starts;
                return true;
            },
            c.later);
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            s.scheduler.AddFolder(s.root, s.none, std::string("r/") + name, name, nullptr);
        }
        EXPECT_EQ(starts, c.starts) << c.more << " now, " << c.later.workers << " later";
        for (int i = 0; i < starts; ++i) s.scheduler.WorkerStarted();
    }
    // A walk slow enough for workers to join lets the later ones start at once.
    Scheduling s;
    int starts = 0;
    s.scheduler.StartWorkersAsNeeded(0,
                                     [&] {
                                         ++starts;
                                         return true;
                                     },
                                     {2, hours(1)});
    s.scheduler.WorkerJoins();
    for (const char* name : {"a", "b", "c"}) {
        s.scheduler.AddFolder(s.root, s.none, std::string("r/") + name, name, nullptr);
    }
    EXPECT_EQ(starts, 2) << "the later workers waited in a walk that workers joined";
    for (int i = 0; i < starts; ++i) s.scheduler.WorkerStarted();
}

// A worker the system will not start is the last one tried, and the walk does not wait for it.
TEST(FolderScheduler, AWorkerThatCannotStartIsTheLastTried) {
    Scheduling s;
    int starts = 0;
    s.scheduler.StartWorkersAsNeeded(
        3,
        [&] {
            ++starts;
            return false;
        },
        FolderScheduler::Later());
    s.scheduler.AddFolder(s.root, s.none, "r/a", "a", nullptr);
    s.scheduler.AddFolder(s.root, s.none, "r/b", "b", nullptr);
    s.scheduler.Done(s.root, s.none);
    for (FolderTask rest; s.scheduler.Take(rest);) s.scheduler.Done(rest, s.none);
    EXPECT_EQ(starts, 1);
    StretchList out;
    EXPECT_FALSE(s.scheduler.AwaitLines(out, 0)) << "the walk waited for a worker never started";
}

}  // namespace
