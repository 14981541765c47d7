// Output that never arrived is a failed run: both programs, their standard
// output on a full device, say so on the standard error and exit 1, while
// the same runs on a writable output exit 0 (and karven1's output stays as
// it was).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "runProgram.h"
#include "toolRun.h"

namespace {

const std::string demo = "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n-1,-1\n";

struct OutputCase {
    const char* name;
    std::string binary;
    std::string args;  // after the binary, in the shell; FILE is the problem file
};

void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

class LostOutput : public testing::TestWithParam<OutputCase> {};

}  // namespace

TEST_P(LostOutput, FullDeviceIsAnErrorWritableOutputIsNot) {
    const OutputCase& row = GetParam();
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", demo);
    std::string args = row.args;
    if (const size_t at = args.find("FILE"); at != std::string::npos) args.replace(at, 4, "demo.in2");
    const std::string command = "'" + row.binary + "' " + args;
    const ToolResult full = runTool("/bin/sh", {"-c", command + " > /dev/full"}, dir, 60);
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_NE(full.err.find("cannot write the standard output"), std::string::npos) << full.err;
    const ToolResult fine = runTool("/bin/sh", {"-c", command}, dir, 60);
    EXPECT_EQ(fine.exitStatus, 0) << fine.err;
    EXPECT_EQ(fine.err.find("cannot write"), std::string::npos) << fine.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LostOutput,
    testing::Values(OutputCase{"karven", KARVEN_SOLVER_BINARY, "-q -c 10 FILE"},
                    OutputCase{"karvenVersion", KARVEN_SOLVER_BINARY, "--version"},
                    OutputCase{"karven1", KARVEN_BINARY, "FILE 10"}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });
