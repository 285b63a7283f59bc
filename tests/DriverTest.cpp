// The driver run in-process, for command lines that no exec can pass (single arguments beyond
// the kernel's 128 KiB limit).
#include "Driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Captured {
    int status;
    std::string out;
};

// Points descriptor 1 at a temporary file while the driver runs, then restores it and reads the
// file back. The pointers in `argv` borrow from `args`, which outlives the call.
Captured RunInProcess(const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"extsweep"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // Text already buffered in stdout must go out before the switch, or it would land in the
    // captured output.
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(sink), 1);
    const int status = extsweep::RunExtSweep(static_cast<int>(argv.size()), argv.data());
    // The driver's buffered text must reach the sink before descriptor 1 is restored, or it would
    // go to the real stdout.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string out;
    // Descriptor 1 shared the sink's file offset, which the driver's output moved to the end.
    std::rewind(sink);
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, sink)) > 0;)
        out.append(buffer, got);
    std::fclose(sink);
    return {status, out};
}

TEST(Driver, HugeTokensNeitherCrashNorCut) {
    const std::string huge(200000, 'x');
    const Captured unknown = RunInProcess({"-ext", "obj", "-" + huge});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.out, "\nUnknown switch: -" + huge);

    char folder[] = "/tmp/extsweep-driver-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Two equal items of 200,000 bytes with an empty one between them, swept over an empty folder.
    const Captured sweep = RunInProcess({"-ext", huge + ",," + huge, "-test", "-path", folder});
    EXPECT_EQ(sweep.status, 0);
    EXPECT_EQ(sweep.out,
              "Total files found: 0, Total files deleted: 0\nProgram is running in test (report) "
              "mode.");
    rmdir(folder);

    const Captured missing = RunInProcess({"-ext", "obj", "-test", "-path", "/" + huge});
    EXPECT_EQ(missing.status, 2);
    // rfind from position 0 checks the prefix alone, leaving the text after that line open.
    EXPECT_EQ(missing.out.rfind("Error listing: /" + huge + "\n", 0), 0u);
}

}  // namespace
