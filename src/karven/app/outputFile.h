// The files karven writes. They are opened before the solve, so that a path
// that cannot be written is reported at once rather than after a long run,
// and written once at its end.
#pragma once

#include <string>

namespace karven {

class OutputFile {
public:
    enum Mode {
        Replace,  // the content replaces what the file held (a regular file is truncated at the write)
        Append,   // the content is appended with one write
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens (creating) path; false with the reason in error. The file is
    // not changed until write. "-" is standard output, written as it is.
    bool open(const std::string& path, Mode mode, std::string& error);
    bool isOpen() const { return fd_ >= 0; }

    // Writes text as the mode says and closes the file; false with the
    // reason in error. An append that the disk cuts short is taken back when
    // no other process appended behind it, so the file keeps whole lines.
    bool write(const std::string& text, std::string& error);

private:
    int fd_ = -1;
    Mode mode_ = Replace;
    std::string path_;
    bool standardOutput_ = false;
};

// The name of standard output among the files: "-".
constexpr const char* standardOutputName = "-";

}  // namespace karven
