// A program started by a test, with its standard output and error in files,
// stopped when the object goes away.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace nimbra::peers {

class ChildProcess {
public:
    // Starts `argv[0]` with the arguments; output goes to `outputPath`
    // (standard output) and `outputPath` + ".err".
    ChildProcess(const std::vector<std::string>& argv, const std::string& outputPath);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the program to end; its exit status, or -1 when it is still
    // running after `limit` (it is then killed).
    int wait(std::chrono::milliseconds limit);
    // Sends the program a signal (nothing once it has ended).
    void signal(int number);
    // True while the program has not ended.
    bool running();
    // Everything the program has written to standard output so far.
    std::string output() const;
    // Waits until its output holds `text`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds limit) const;

private:
    int pid_ = -1;
    std::string outputPath_;
};

} // namespace nimbra::peers
