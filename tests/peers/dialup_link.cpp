#include "dialup_link.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace nimbra::peers {

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A shell word for `text` (single quotes).
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void script(const fs::path& path, const std::string& arguments)
{
    // The stand-in keeps the real clock when the program under test has a faked one.
    std::ofstream(path) << "#!/bin/sh\nexec env -u LD_PRELOAD -u FAKETIME /usr/bin/python3 "
                        << quoted(std::string(NIMBRA_PEERS_DIR) + "/dialup_link.py") << " " << arguments
                        << " -- \"$@\"\n";
    ::chmod(path.c_str(), 0755);
}

} // namespace

DialupLink::DialupLink(const fs::path& folder, Options o) : folder_(folder)
{
    fs::create_directories(bin());
    fs::create_directories(runFolder());
    fs::create_directories(folder_ / "state");
    const std::string state = "--state " + quoted((folder_ / "state").string());
    std::string options = state + " --delay " + std::to_string(o.delay) + " --release " + std::to_string(o.release)
                          + " --run-dir " + quoted(runFolder().string());
    if (o.never)
        options += " --never";
    if (o.fail)
        options += " --fail " + std::to_string(o.fail);
    if (o.port)
        options += " --port " + std::to_string(o.port);
    for (const auto& [path, file] : o.pages)
        options += " --page " + quoted(path + "=" + file.string());
    script(pon(), options);
    script(poff(), state + " --hang-up");
}

DialupLink::~DialupLink()
{
    // Only a process that is still one of ours: its id may have been reused.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_ / "state", ec))
        if (entry.path().extension() == ".pid")
            if (const int pid = std::atoi(read(entry.path()).c_str()); pid > 1)
                if (read("/proc/" + std::to_string(pid) + "/cmdline").find("dialup_link.py") != std::string::npos)
                    ::kill(pid, SIGKILL);
}

std::string DialupLink::ponCalls() const { return read(folder_ / "state" / "pon.args"); }
std::string DialupLink::poffCalls() const { return read(folder_ / "state" / "poff.args"); }
std::string DialupLink::requests() const { return read(folder_ / "state" / "requests"); }

int DialupLink::dialer() const
{
    return std::atoi(read(folder_ / "state" / "dialer.pid").c_str());
}

int DialupLink::daemon(const std::string& peer) const
{
    return std::atoi(read(folder_ / "state" / (peer + ".pid")).c_str());
}

} // namespace nimbra::peers
