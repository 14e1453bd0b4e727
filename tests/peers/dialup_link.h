// Stand-ins for pon and poff (dialup_link.py, a pppd that "dials" for a while
// and whose link is a web server on loopback), written as two scripts into a
// folder of the test: put bin() first on PATH, or name pon() and poff().
//
//   DialupLink link(folder, {.delay = 2, .port = unusedPort(), .pages = {{"/w", file}}});
//   InternetConnection c(log, {}, {link.pon(), link.poff(), link.runFolder()});
//   c.DialInternet("provider", 10s);   // returns once the pages are served
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nimbra::peers {

class DialupLink {
public:
    struct Options {
        double delay = 2.0;        // seconds from the dial to the link
        bool never = false;        // the link never comes up
        int fail = 0;              // the dial ends with this pppd status (after the delay)
        double release = 1.0;      // seconds pppd takes to let go after poff
        int port = 0;              // the link's web server; 0: none
        std::vector<std::pair<std::string, std::filesystem::path>> pages; // path served, file
    };

    DialupLink(const std::filesystem::path& folder, Options options);
    // Ends a link still up (its daemon), whatever the test did.
    ~DialupLink();
    DialupLink(const DialupLink&) = delete;
    DialupLink& operator=(const DialupLink&) = delete;

    std::filesystem::path bin() const { return folder_ / "bin"; }
    std::filesystem::path pon() const { return bin() / "pon"; }
    std::filesystem::path poff() const { return bin() / "poff"; }
    // Where pppd's ppp-NAME.pid files go.
    std::filesystem::path runFolder() const { return folder_ / "run"; }

    // Each start's arguments, one line each, separated by blanks.
    std::string ponCalls() const;
    std::string poffCalls() const;
    // The request paths the link's server answered, one a line.
    std::string requests() const;
    // The process id of the daemon holding the link `peer`; 0 when none.
    int daemon(const std::string& peer) const;
    // The process id of the last dial (pppd before the link is up).
    int dialer() const;

private:
    std::filesystem::path folder_;
};

} // namespace nimbra::peers
