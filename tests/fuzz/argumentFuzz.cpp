// libFuzzer harness of the argument texts. An input is up to three lines:
// the cycle-time text, the starting lower bound and the starting upper bound
// (a NUL byte ends an argument early, as it would in a real argv).
//
// Each text goes through integerArgument, realArgument and
// parseWholeInteger, with two round trips checked: the value an argument
// yields, printed and read again, gives the same value. Then the driver runs
// in-process with those arguments and the time limit -1 (the search stops at
// its first node) on two built-in instances, the 4-task demo and a 12-task
// line. Last, the cycle-time prompt reads the whole input from standard
// input for the 12-task line, whose search then runs to its end.
//
// An input that starts with "!" runs the driver with the texts after it on a
// chain of 255 tasks instead, the smallest kind of instance that can need
// more than 254 stations (a starting upper bound never exceeds the task
// count). Its preprocessing costs tens of milliseconds here, so it is a mode
// of its own instead of a part of every execution.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/numbers.h"
#include "fuzzSupport.h"

namespace {

const std::string demoName = "demo.in2";
const std::string lineName = "line12.in2";
const std::string chainName = "chain255.in2";
const std::string answerName = "answer.txt";

// Times 1 to 13; every task directly precedes the next one.
std::string chainInstance() {
    std::string text = "255\n";
    for (int j = 1; j <= 255; ++j) text += std::to_string(1 + (j * 7) % 13) + "\n";
    for (int j = 1; j < 255; ++j) text += std::to_string(j) + "," + std::to_string(j + 1) + "\n";
    return text + "-1,-1\n";
}

void checkNumbers(const char* text) {
    const int32_t value = integerArgument(text);
    if (integerArgument(std::to_string(value).c_str()) != value) __builtin_trap();

    const double real = realArgument(text);
    if (std::isnan(real)) __builtin_trap();
    if (std::isfinite(real)) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.17g", real);
        if (realArgument(printed) != real) __builtin_trap();
    }

    int64_t whole = 0;
    if (parseWholeInteger(text, whole)) {
        int64_t again = 0;
        if (!parseWholeInteger(std::to_string(whole), again) || again != whole) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    const fuzz::InPrivateFolder here;
    fuzz::writeFile(demoName, "4\n5\n3\n6\n2\n1,2\n1,3\n2,4\n3,4\n-1,-1\n");
    fuzz::writeFile(lineName,
                    "12\n6\n4\n5\n7\n3\n8\n2\n6\n5\n4\n7\n3\n"
                    "1,2\n1,3\n2,4\n3,5\n3,6\n4,7\n5,7\n6,8\n7,9\n8,10\n9,11\n10,11\n11,12\n-1,-1\n");
    fuzz::writeFile(chainName, chainInstance());
    for (const std::string& name : {demoName, lineName, chainName, answerName}) fuzz::ownFiles().push_back(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InPrivateFolder here;
    const bool chainMode = size > 0 && data[0] == '!';
    if (chainMode) {
        ++data;
        --size;
    }
    // The lines of the input, at most three; each ends at its first NUL byte.
    std::vector<std::string> texts;
    size_t start = 0;
    while (texts.size() < 3 && start <= size) {
        size_t end = start;
        while (end < size && data[end] != '\n') ++end;
        const std::string line(reinterpret_cast<const char*>(data) + start, end - start);
        texts.push_back(std::string(line.c_str()));
        start = end + 1;
    }
    for (const std::string& text : texts) checkNumbers(text.c_str());

    for (const std::string& name : chainMode ? std::vector<std::string>{chainName} : std::vector<std::string>{demoName, lineName}) {
        std::vector<std::string> args{name, texts[0], "-1"};
        for (size_t k = 1; k < texts.size(); ++k) args.push_back(texts[k]);
        if (fuzz::runProgram(args) != 0) __builtin_trap();
    }
    if (chainMode) return 0;

    // The prompt: the first integer of the input, then the rest of its line discarded.
    fuzz::writeFile(answerName, data, size);
    if (std::freopen(answerName.c_str(), "rb", stdin) == nullptr) std::abort();
    const int status = fuzz::runProgram({lineName});
    if (status != 0 && status != 1) __builtin_trap();
    return 0;
}
