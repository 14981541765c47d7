/*
 * Opens an output path ahead of its use and later puts one text into it, holding the descriptor in
 * fd_ from open to write. Opening leaves existing content alone; write truncates or appends,
 * closes the descriptor and sets fd_ to -1, so a second write fails with "not open" and the
 * destructor closes only what was never written.
 */
#include "karven/app/outputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/resultsFile.h"

namespace karven {

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
}

bool OutputFile::open(const std::string& path, Mode mode, std::string& error) {
    if (path == standardOutputName) {
        // a descriptor of its own, so that closing it leaves standard output open
        fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) {
            error = std::strerror(errno);
            return false;
        }
        mode_ = mode;
        path_ = path;
        standardOutput_ = true;
        return true;
    }
    // No O_TRUNC here: the old content has to survive until write, even when the run in between
    // ends early.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Append ? O_APPEND : 0);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd_);
        fd_ = -1;
        error = std::strerror(EISDIR);
        return false;
    }
    mode_ = mode;
    path_ = path;
    return true;
}

bool OutputFile::write(const std::string& text, std::string& error) {
    if (fd_ < 0) {
        error = "not open";
        return false;
    }
    struct stat before;
    const bool sized = fstat(fd_, &before) == 0;
    const bool regular = sized && S_ISREG(before.st_mode);
    bool complete = true;
    // Standard output redirected to a regular file is not truncated either, as that would drop
    // what was already printed to it.
    if (mode_ == Replace) {
        // A pipe or a terminal (--json /dev/stdout) is written as it is.
        if (regular && !standardOutput_ && ftruncate(fd_, 0) != 0) {
            error = std::strerror(errno);
            complete = false;
        }
        size_t done = 0;
        while (complete && done < text.size()) {
            const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
            if (put < 0 && errno == EINTR) continue;
            // A return of 0 counts as a failure, otherwise the loop could repeat without progress.
            if (put <= 0) {
                error = put < 0 ? std::strerror(errno) : "short write";
                complete = false;
                break;
            }
            done += static_cast<size_t>(put);
        }
    } else {
        const AppendOutcome appended = appendWholeLine(fd_, text);
        complete = appended.complete;
        error = appended.error;
        if (appended.partialLeft) error += "; the partial line stays (" + appended.truncateError + ")";
    }
    const int closed = close(fd_);
    fd_ = -1;
    // A failing close is reported only when the write itself succeeded, so the first error is the
    // one kept.
    if (complete && closed != 0) {
        error = std::strerror(errno);
        complete = false;
    }
    return complete;
}

}  // namespace karven
