// Mail servers for the mail robot's tests, started on loopback by the test
// itself: dovecot as a POP3 server over a maildir, and an SMTP server
// (aiosmtpd, smtp_sink.py) that keeps what it receives. Both run in a
// temporary folder of the test, with their own configuration, as an
// unprivileged user, and stop when the object goes away.
#pragma once

#include "child_process.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::peers {

enum class ServerTls { None, StartTls, Implicit };

// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1 signed by it (made with the openssl command).
struct TestCertificates {
    std::filesystem::path caFile;     // the authority's certificate (PEM)
    std::filesystem::path certFile;   // the server's certificate
    std::filesystem::path keyFile;    // the server's key
    // A second, self-signed server certificate that nobody trusts.
    std::filesystem::path strangerCertFile;
    std::filesystem::path strangerKeyFile;
    // A certificate of the authority for another host (mail.example.org).
    std::filesystem::path otherHostCertFile;
    std::filesystem::path otherHostKeyFile;

    static TestCertificates make(const std::filesystem::path& folder);
};

class Pop3Server {
public:
    struct Options {
        std::string user = "robot";
        std::string password = "secret";
        ServerTls tls = ServerTls::None;
        std::filesystem::path certFile, keyFile;  // with tls
        // With tls StartTls: refuse logins before STLS.
        bool requireTlsForLogin = true;
    };

    Pop3Server(const std::filesystem::path& folder, Options options);
    ~Pop3Server();

    int port() const { return port_; }
    // Puts a message into the mailbox; messages are numbered in delivery order.
    void deliver(const std::string& rawMessage);
    // The messages still in the mailbox, in order.
    std::vector<std::string> messages() const;
    // What dovecot wrote into its log.
    std::string log() const;

private:
    bool start();

    std::filesystem::path folder_;
    Options options_;
    int port_ = 0;
    int delivered_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

class SmtpServer {
public:
    struct Options {
        ServerTls tls = ServerTls::None;
        std::filesystem::path certFile, keyFile;
        std::string authUser, authPassword;  // non-empty: AUTH required
    };

    SmtpServer(const std::filesystem::path& folder, Options options);

    int port() const { return port_; }
    // The messages received so far, in order: N.eml files of the folder.
    std::vector<std::filesystem::path> received() const;
    // The folder of what Python's MIME parser found in message `number` (1, 2, ...).
    std::filesystem::path parts(int number) const;
    // The envelope file of message `number`.
    std::filesystem::path envelope(int number) const;

private:
    std::filesystem::path folder_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// True when a TCP connection to 127.0.0.1:port opens within `seconds` and the
// server's first line starts with `greeting` (an empty greeting: the
// connection alone).
bool waitForGreeting(int port, const std::string& greeting, double seconds);

// A loopback port with nobody listening on it (a server that is down).
int unusedPort();

// Reads a whole file.
std::string readFile(const std::filesystem::path& path);

} // namespace nimbra::peers
