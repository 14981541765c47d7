// Shared by the libFuzzer harnesses: every harness process works in a private
// temporary folder (the driver writes its results file into the working
// directory), sends the program's console to /dev/null and runs the whole
// driver in-process on zeroed tables.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/constants.h"
#include "driver/run.h"
#include "testSupport.h"

namespace fuzz {

// Both live until the exit handler below has run: they are never destroyed.
inline std::string& privateFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

inline std::string& startFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

// Names of the files a harness writes into its folder, removed at exit.
inline std::vector<std::string>& ownFiles() {
    static std::vector<std::string>* files = new std::vector<std::string>;
    return *files;
}

inline void removeOwnFiles() {
    if (privateFolder().empty()) return;
    for (const std::string& name : ownFiles()) unlink((privateFolder() + "/" + name).c_str());
    unlink((privateFolder() + "/" + resultsFileName).c_str());
    rmdir(privateFolder().c_str());
}

// Works in the private folder for one execution; the fuzzer itself keeps
// the folder it was started in, where its corpus paths are relative to.
struct InPrivateFolder {
    InPrivateFolder() {
        if (chdir(privateFolder().c_str()) != 0) std::abort();
    }
    ~InPrivateFolder() {
        if (chdir(startFolder().c_str()) != 0) std::abort();
    }
};

inline void sendStdoutToNull() {
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull < 0 || dup2(devNull, 1) < 0) {
        std::perror("karven fuzz: /dev/null");
        std::abort();
    }
    close(devNull);
}

// Makes the private folder and points standard output at /dev/null; called
// once per process from LLVMFuzzerInitialize. The folder is in TMPDIR if it
// is set, else in /dev/shm where there is one: the files every execution
// writes, truncates and removes then stay in memory (on a disk's file
// system a truncation alone can wait for the disk; it cost the reader
// harness a quarter of its time).
inline void setUpProcess() {
    const char* base = std::getenv("TMPDIR");
    const bool memory = access("/dev/shm", W_OK | X_OK) == 0;
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : memory ? "/dev/shm" : "/tmp") +
                          "/karven-fuzz-XXXXXX";
    char start[4096];
    if (mkdtemp(pattern.data()) == nullptr || getcwd(start, sizeof start) == nullptr) {
        std::perror("karven fuzz: private folder");
        std::abort();
    }
    privateFolder() = pattern;
    startFolder() = start;
    std::atexit(removeOwnFiles);
    sendStdoutToNull();
}

inline void writeFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

inline void writeFile(const std::string& name, const std::string& text) {
    writeFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The whole program with these arguments (program name excluded) on zeroed
// tables, as a fresh process runs it; returns its exit status and tells in
// wroteResults whether a results file appeared, which is then removed, so
// every execution starts from the same folder.
inline int runProgram(std::vector<std::string> args, bool* wroteResults = nullptr) {
    resetAll();
    std::string program = "karven1";
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int status = runDriver(static_cast<int>(argv.size()) - 1, argv.data());
    std::fflush(stdout);
    const bool wrote = access(resultsFileName, F_OK) == 0;
    if (wroteResults != nullptr) *wroteResults = wrote;
    if (wrote) unlink(resultsFileName);
    return status;
}

}  // namespace fuzz
