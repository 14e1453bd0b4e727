/*
 * Starts real mail servers for tests on loopback. It makes a throwaway certificate authority and
 * certificates with the openssl command, runs dovecot as a POP3 server over a maildir from a
 * generated configuration, and runs a Python SMTP sink whose port it reads from the sink's output.
 * Each server's files live under a test folder that letServersIn opens for traversal and RunAs
 * hands over, so a root test can run the servers as nobody. Pop3Server picks a port, writes the
 * configuration, launches dovecot and polls for a greeting, trying up to three times. After that,
 * deliver and messages work directly on the maildir files.
 */
#include "mail_servers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace nimbra::peers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    // trunc replaces any earlier content, and the stream state is checked after writing, so a
    // failed open and a failed write both end in the exception.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// A port that was free a moment ago (the server is told to listen on it).
int freePort()
{
    // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
    // back. The socket is closed before returning, so another process can take the port before the
    // server binds it; Pop3Server's retry on "Address already in use" covers that.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Lets the servers' unprivileged user through the test's private folders.
void letServersIn(const fs::path& folder)
{
    // Walks from the folder up through its parents, adding execute for group and others so another
    // user can pass through. It stops at the filesystem root, where parent_path equals the path,
    // or at the temp directory. Read permission is not added. Example with a temp directory of
    // /tmp: for /tmp/x/y, y and x change and /tmp stays as it is.
    for (fs::path p = folder; p != p.parent_path() && p != fs::temp_directory_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
}

void run(const std::string& command)
{
    // std::system runs the command through the shell, so any nonzero status turns into an
    // exception naming the command.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Who the servers run as: the test's own user, or "nobody" when the test
// runs as root (dovecot refuses mail processes of root).
struct RunAs {
    // Member initializers run before the constructor body, so uid and gid start as the effective
    // ids and are then replaced by the looked-up account's ids.
    bool root = ::geteuid() == 0;
    std::string user;
    std::string groupName;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();

    RunAs()
    {
        // As root the servers get the account nobody; otherwise the test's own account is looked
        // up so its name can be written into dovecot's configuration.
        const passwd* pw = root ? ::getpwnam("nobody") : ::getpwuid(uid);
        if (!pw)
            throw std::runtime_error(root ? "no user nobody" : "the test's user has no name");
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        user = pw->pw_name;
        // The group's name is looked up as well, because the generated configuration names the
        // group rather than giving its id.
        const struct group* gr = ::getgrgid(gid);
        if (!gr)
            throw std::runtime_error("the servers' group has no name");
        groupName = gr->gr_name;
    }
    // Hands a file or a whole tree to that user.
    void own(const fs::path& path) const
    {
        // When not root, files the test creates already belong to the account the servers run as,
        // so nothing changes.
        if (!root)
            return;
        if (::chown(path.c_str(), uid, gid) != 0)
            throw std::runtime_error("chown failed: " + path.string());
        // A directory is handed over together with everything beneath it, a plain file only by
        // itself.
        if (fs::is_directory(path))
            for (const auto& entry : fs::recursive_directory_iterator(path))
                if (::chown(entry.path().c_str(), uid, gid) != 0)
                    throw std::runtime_error("chown failed: " + entry.path().string());
    }
    std::vector<std::string> command(std::vector<std::string> argv) const
    {
        // Only as root is the command wrapped. setpriv sets the real and effective uid and gid to
        // the chosen account and drops supplementary groups, then runs argv unchanged.
        if (!root)
            return argv;
        std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                         "--regid=" + std::to_string(gid), "--clear-groups"};
        wrapped.insert(wrapped.end(), argv.begin(), argv.end());
        return wrapped;
    }
};

} // namespace

// Same as freePort: once the probe socket is closed, nothing listens on the returned port.
int unusedPort()
{
    return freePort();
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened yields an empty string rather than an error, so log() still
    // works before dovecot has created its files.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitForGreeting(int port, const std::string& greeting, double seconds)
{
    // Each round opens a fresh connection, so a server that is still starting is tried again every
    // 50 ms until the deadline.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // An empty greeting means the connection alone counts. start uses this for an
            // implicit-TLS port, where the server waits for the client's handshake instead of
            // sending a line.
            if (greeting.empty()) {
                ::close(fd);
                return true;
            }
            std::string line;
            pollfd p{fd, POLLIN, 0};
            // Collects bytes until a newline arrives, the peer closes, or 5 s pass with nothing to
            // read.
            while (line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
                char buffer[256];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                line.append(buffer, size_t(n));
            }
            ::close(fd);
            // rfind from position 0 can only match at the start, so this is a prefix test; for
            // example, "+OK ready" matches the greeting "+OK".
            if (line.rfind(greeting, 0) == 0)
                return true;
        } else {
            ::close(fd);
        }
        // A refused connection or a wrong greeting pauses briefly before the next attempt instead
        // of spinning.
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TestCertificates TestCertificates::make(const fs::path& folder)
{
    fs::create_directories(folder);
    letServersIn(folder);
    TestCertificates c;
    c.caFile = folder / "ca.pem";
    c.certFile = folder / "server.pem";
    c.keyFile = folder / "server.key";
    c.strangerCertFile = folder / "stranger.pem";
    c.strangerKeyFile = folder / "stranger.key";
    c.otherHostCertFile = folder / "other.pem";
    c.otherHostKeyFile = folder / "other.key";
    const std::string d = "'" + folder.string() + "'";
    // Every key is a P-256 elliptic-curve key written without a passphrase (-nodes), so the
    // servers can load it unattended.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    writeText(folder / "san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                                  "extendedKeyUsage=serverAuth\n");
    // The authority comes first because both signed certificates below need ca.pem and ca.key.
    // -CAcreateserial creates the serial file at the first signing if it is missing.
    run("cd " + d + " && openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 3"
        " -subj '/CN=Nimbra Test CA' >/dev/null 2>&1");
    run("cd " + d + " && openssl req " + ec + " -keyout server.key -out server.csr"
        " -subj '/CN=localhost' >/dev/null 2>&1");
    run("cd " + d + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out server.pem -days 2 -extfile san.ext >/dev/null 2>&1");
    // The stranger certificate is self-signed with the same names as the server certificate, so
    // the only difference is that it does not chain to ca.pem.
    run("cd " + d + " && openssl req -x509 " + ec + " -keyout stranger.key -out stranger.pem -days 2"
        " -subj '/CN=localhost' -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1' >/dev/null 2>&1");
    // The other-host certificate chains to ca.pem but names only mail.example.org, so it fails a
    // hostname check for localhost.
    writeText(folder / "other.ext", "subjectAltName=DNS:mail.example.org\n");
    run("cd " + d + " && openssl req " + ec + " -keyout other.key -out other.csr"
        " -subj '/CN=mail.example.org' >/dev/null 2>&1");
    run("cd " + d + " && openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
        " -out other.pem -days 2 -extfile other.ext >/dev/null 2>&1");
    // The servers read their keys as the unprivileged user.
    for (const char* key : {"server.key", "stranger.key", "other.key"})
        fs::permissions(folder / key, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return c;
}

// ---------------------------------------------------------------- POP3

Pop3Server::Pop3Server(const fs::path& folder, Options options) : folder_(folder), options_(std::move(options))
{
    // The three maildir subfolders are created before dovecot starts. run and state are the paths
    // given as base_dir and state_dir in the configuration.
    fs::create_directories(folder_ / "Maildir" / "new");
    fs::create_directories(folder_ / "Maildir" / "cur");
    fs::create_directories(folder_ / "Maildir" / "tmp");
    fs::create_directories(folder_ / "run");
    fs::create_directories(folder_ / "state");
    letServersIn(folder_);
    // One passwd-file line of the form user:{PLAIN}password, for example robot:{PLAIN}secret with
    // the default options.
    writeText(folder_ / "passwd", options_.user + ":{PLAIN}" + options_.password + "\n");
    // start picks a new free port on each attempt, so losing the port to another process is
    // retried. After three failures the log goes into the exception.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start())
            return;
    throw std::runtime_error("dovecot did not start: " + log());
}

bool Pop3Server::start()
{
    // Each start looks up the run-as account again, and its names and ids go into the
    // configuration.
    const RunAs as;
    port_ = freePort();
    const std::string f = folder_.string();
    const bool tls = options_.tls != ServerTls::None;
    std::ostringstream conf;
    conf << "base_dir = " << f << "/run\n"
         << "state_dir = " << f << "/state\n"
         << "log_path = " << f << "/dovecot.log\n"
         << "protocols = pop3\n"
         << "listen = 127.0.0.1\n"
         << "ssl = " << (tls ? "required" : "no") << "\n";
    // The "<" prefix tells dovecot to read the certificate and key from these files.
    if (tls)
        conf << "ssl_cert = <" << options_.certFile.string() << "\n"
             << "ssl_key = <" << options_.keyFile.string() << "\n";
    // Plaintext logins are refused only when TLS is on and requireTlsForLogin is set; without TLS
    // they stay allowed, so a login can still succeed.
    conf << "disable_plaintext_auth = " << (tls && options_.requireTlsForLogin ? "yes" : "no") << "\n"
         << "auth_mechanisms = plain\n"
         << "auth_failure_delay = 0\n"
         << "default_internal_user = " << as.user << "\n"
         << "default_internal_group = " << as.groupName << "\n"
         << "default_login_user = " << as.user << "\n"
         << "first_valid_uid = " << as.uid << "\n"
         << "passdb {\n  driver = passwd-file\n  args = " << f << "/passwd\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << as.uid << " gid=" << as.gid << " home=" << f
         << "/Maildir\n}\n"
         << "mail_location = maildir:" << f << "/Maildir\n"
         << "pop3_uidl_format = %08Xu%08Xv\n"
         << "service anvil {\n  chroot =\n}\n"
         << "service pop3-login {\n  chroot =\n"
         << "  inet_listener pop3 {\n    port = " << (options_.tls == ServerTls::Implicit ? 0 : port_) << "\n  }\n"
         << "  inet_listener pop3s {\n    port = " << (options_.tls == ServerTls::Implicit ? port_ : 0)
         << "\n    ssl = yes\n  }\n}\n"
         << "service imap-login {\n  chroot =\n}\n";
    // In the configuration written here, port_ goes to exactly one listener, pop3 unless tls is
    // Implicit and then pop3s, and the other listener gets port 0.
    writeText(folder_ / "dovecot.conf", conf.str());
    // Ownership is handed over after the files are written, so dovecot.conf and passwd belong to
    // the run-as account too.
    as.own(folder_);
    // dovecot runs in the foreground (-F) under the ChildProcess. log() reads dovecot.out.err
    // alongside dovecot.log.
    process_ = std::make_unique<ChildProcess>(
        as.command({"/usr/sbin/dovecot", "-F", "-c", f + "/dovecot.conf"}), f + "/dovecot.out");
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        // With implicit TLS the probe only checks that the port accepts connections; otherwise the
        // POP3 "+OK" greeting shows the server is up. Each probe is given 0.2 s, and the process
        // and log are checked between probes for up to 20 s.
        if (options_.tls == ServerTls::Implicit ? waitForGreeting(port_, "", 0.2)
                                                : waitForGreeting(port_, "+OK", 0.2))
            return true;
        // A dead process or a port already taken ends this attempt early instead of waiting out
        // the 20 s.
        if (!process_->running() || log().find("Address already in use") != std::string::npos)
            break;
    }
    // The ChildProcess of the failed attempt is dropped before returning false, and the
    // constructor's next attempt makes a new one.
    process_.reset();
    return false;
}

Pop3Server::~Pop3Server() = default;

void Pop3Server::deliver(const std::string& rawMessage)
{
    // Dovecot numbers new mail by the time stamp at the front of the name.
    ++delivered_;
    // With delivered_ at 1 the name is 1700000001.M1P1.nimbra-test, and at 2 it is
    // 1700000002.M2P1.nimbra-test. Because the leading number grows with each delivery, messages()
    // can sort by name to get delivery order.
    const std::string name = std::to_string(1700000000 + delivered_) + ".M" + std::to_string(delivered_)
                             + "P1.nimbra-test";
    // The message is written in tmp and then renamed into new, so it shows up in new only when
    // complete. Ownership goes to the run-as account before the rename.
    const fs::path temporary = folder_ / "Maildir" / "tmp" / name;
    writeText(temporary, rawMessage);
    RunAs().own(temporary);
    fs::rename(temporary, folder_ / "Maildir" / "new" / name);
}

std::vector<std::string> Pop3Server::messages() const
{
    std::vector<fs::path> files;
    // Both new and cur are listed, so messages are found in either subfolder.
    for (const char* sub : {"new", "cur"})
        for (const auto& entry : fs::directory_iterator(folder_ / "Maildir" / sub))
            files.push_back(entry.path());
    // Names are compared as text, which matches delivery order while the leading numbers have the
    // same number of digits.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::vector<std::string> out;
    for (const auto& file : files)
        out.push_back(readFile(file));
    return out;
}

std::string Pop3Server::log() const
{
    // Either file may be missing, and readFile then contributes an empty string.
    return readFile(folder_ / "dovecot.log") + readFile(folder_ / "dovecot.out.err");
}

// ---------------------------------------------------------------- SMTP

SmtpServer::SmtpServer(const fs::path& folder, Options options) : folder_(folder)
{
    fs::create_directories(folder_);
    // NIMBRA_PEERS_DIR is a preprocessor name giving the folder of smtp_sink.py. --out tells the
    // sink which folder to store what it receives in.
    std::vector<std::string> argv{"/usr/bin/python3", std::string(NIMBRA_PEERS_DIR) + "/smtp_sink.py", "--out",
                                  folder_.string()};
    if (options.tls != ServerTls::None) {
        argv.insert(argv.end(), {"--cert", options.certFile.string(), "--key", options.keyFile.string(),
                                 options.tls == ServerTls::StartTls ? "--starttls" : "--implicit"});
    }
    // AUTH is turned on only for a non-empty user, passed as user:password in a single argument.
    if (!options.authUser.empty())
        argv.insert(argv.end(), {"--auth", options.authUser + ":" + options.authPassword});
    process_ = std::make_unique<ChildProcess>(argv, (folder_ / "sink.out").string());
    // The sink prints READY followed by its port once it is listening. 30 s without that counts as
    // a failed start, reported with the sink's stderr file.
    if (!process_->waitForOutput("READY ", 30s))
        throw std::runtime_error("smtp_sink did not start: " + readFile(folder_ / "sink.out.err"));
    // Parses the number after "READY "; for example, "READY 40123" gives port_ 40123.
    std::istringstream(process_->output().substr(process_->output().find("READY ") + 6)) >> port_;
}

std::vector<fs::path> SmtpServer::received() const
{
    std::vector<fs::path> files;
    // Counts up from 1.eml and stops at the first missing number, so a gap hides every later
    // message.
    for (int n = 1; fs::exists(folder_ / "new" / (std::to_string(n) + ".eml")); ++n)
        files.push_back(folder_ / "new" / (std::to_string(n) + ".eml"));
    return files;
}

fs::path SmtpServer::parts(int number) const
{
    // Only builds the path; whether the folder exists depends on the sink having handled that
    // message.
    return folder_ / "new" / (std::to_string(number) + ".parts");
}

fs::path SmtpServer::envelope(int number) const
{
    return folder_ / "new" / (std::to_string(number) + ".json");
}

} // namespace nimbra::peers
