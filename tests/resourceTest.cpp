// The results file under resource faults: a disk that is full, or fills up
// in the middle of a line, gives the console summary, one message on
// standard error and exit status 1, and leaves an existing results file as
// it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

#include "runProgram.h"

namespace {

const char* const resultsName = "KRV1 for SALBP-1.out";
const std::string demo = "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n-1,-1\n";

}  // namespace

TEST(ResourceResultsFile, FullDeviceIsAnErrorAfterTheSummary) {
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", demo);
    ASSERT_EQ(symlink("/dev/full", (dir + "/" + resultsName).c_str()), 0);
    const RunResult run = runKarven({"demo.in2", "10"}, "", dir);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("Minimal number of stations: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("B&B nodes:"), std::string::npos);
    EXPECT_EQ(splitLines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(resultsName), std::string::npos) << run.err;
}

TEST(ResourceResultsFile, DiskFillingUpMidLineKeepsTheFileWhole) {
    // A file system of two pages of our own: one page holds an earlier
    // results file with 20 bytes of room left, the other a filler, so the
    // next line is cut off after 20 bytes. Needs the right to mount; skipped
    // where it is missing. The problem file lies outside.
    const std::string dir = makeScratchDir();
    writeTextFile(dir + "/demo.in2", demo);
    const std::string mountPoint = dir + "/small";
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8k") != 0) GTEST_SKIP() << "no permission to mount";
    const std::string earlier = "earlier\t10\t2\t0,0010\t      1\t2\t2\t2\t2\t2\t2\t2\tTask assignments:\t1\r\n";
    std::string content;
    while (content.size() + earlier.size() <= 4096 - 20) content += earlier;
    content += std::string(4096 - 20 - content.size() - 2, 'y') + "\r\n";
    writeTextFile(mountPoint + "/" + resultsName, content);
    writeTextFile(mountPoint + "/filler", std::string(4096, 'x'));
    const bool filled = readTextFile(mountPoint + "/filler").size() == 4096;
    const RunResult run = runKarven({dir + "/demo.in2", "10"}, "", mountPoint);
    const std::string after = readTextFile(mountPoint + "/" + resultsName);
    umount(mountPoint.c_str());
    ASSERT_TRUE(filled);
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("Minimal number of stations: 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(resultsName), std::string::npos) << run.err;
    EXPECT_EQ(after, content);
}
