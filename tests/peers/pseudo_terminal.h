// The far end of a serial line for tests and test peers: a pseudo-terminal
// master whose slave side is the "serial port" the program opens. The slave is
// also held open here, in raw mode, so the line stays up while the program
// closes and reopens its port.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::peers {

class PseudoTerminal {
public:
    // Opens a new pair; with `linkPath`, a symlink there names the slave.
    explicit PseudoTerminal(std::string linkPath = {});
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The path the program opens (the symlink when given).
    const std::string& path() const { return path_; }
    const std::string& slaveName() const { return slaveName_; }
    int masterFd() const { return master_; }

    // Writes all of `bytes` (blocking briefly when the line is full).
    void write(std::string_view bytes);
    // Reads what arrives until `limit` has passed with nothing new for
    // `quiet`, or `limit` in total.
    std::string read(std::chrono::milliseconds limit, std::chrono::milliseconds quiet = std::chrono::milliseconds(50));
    // Reads until `text` has arrived or `limit` has passed; returns all read.
    std::string readUntil(std::string_view text, std::chrono::milliseconds limit);
    // Closes both sides: the program sees its line hang up.
    void hangUp();
    // What the last close of a real serial device does after the program on
    // it was killed (this side holds the slave open, so no close is last):
    // exclusive use (TIOCEXCL) ends, and whatever either side has written and
    // the other has not read is dropped.
    void resetAfterProgramGone();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
    std::string path_;
    std::string link_;
};

} // namespace nimbra::peers
