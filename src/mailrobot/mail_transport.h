// What a mail session needs of the mail library: a POP3 mailbox, an SMTP
// sender and the MIME form of a message. The session (mail_exchange.h) sees
// only these interfaces; vmime_transport.h implements them, tests fake them.
#pragma once

#include "robot_message.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbra::mailrobot {

enum class TlsMode {
    None,      // plain connection
    StartTls,  // plain, then STLS / STARTTLS before anything else (required)
    Implicit,  // TLS from the first byte (POP3S, SMTPS)
};

struct ServerAddress {
    std::string host;
    int port = 0;
    TlsMode tls = TlsMode::None;
};

// The mail settings of one session (UTF-8).
struct MailSettings {
    std::string email;                    // the robot's address; POP3 user = the part before "@"
    std::string password;                 // mailbox and command password
    ServerAddress pop3{{}, 110, TlsMode::None};
    ServerAddress smtp{{}, 25, TlsMode::None};
    bool smtpAuth = false;                // log in to the SMTP server with the POP3 user and password
    std::vector<std::string> recipients;  // one address per line; empty lines are skipped
    bool acceptCommands = true;
    bool internetConnect = false;         // dial before, hang up after
    std::string connectionName;
};

// The POP3 user name: the part of the address before the first "@".
std::string pop3UserName(const std::string& email);

// An error of the mail library; the text is shown in the log as it stands.
class MailError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A message that arrived but cannot be read (an unknown transfer encoding,
// broken MIME, only HTML): the mailbox is fine, the message is deleted.
class UnreadableMessage : public MailError {
public:
    using MailError::MailError;
};

// Messages larger than this are deleted unread.
inline constexpr std::size_t kMaxCommandMessageBytes = 1024 * 1024;

class Pop3Mailbox {
public:
    virtual ~Pop3Mailbox() = default;
    // Connects and logs in. Throws MailError.
    virtual void connect() = 0;
    // STAT: the number of messages waiting.
    virtual int messageCount() = 0;
    // LIST 1: the size of the first message in bytes.
    virtual std::size_t firstSize() = 0;
    // TOP 1 0: the subject of the first message (UTF-8).
    virtual std::string firstSubject() = 0;
    // RETR 1: the lines of the first message's text (UTF-8). Throws
    // UnreadableMessage when the message arrived but its text cannot be read.
    virtual std::vector<std::string> firstBodyLines() = 0;
    // DELE 1 (final at the QUIT of disconnect()).
    virtual void deleteFirst() = 0;
    // QUIT and close; nothing when not connected.
    virtual void disconnect() = 0;
};

class SmtpSender {
public:
    virtual ~SmtpSender() = default;
    // Connects and greets (and logs in when configured). Throws MailError.
    virtual void connect() = 0;
    // Sends the message bytes to one recipient.
    virtual void send(const std::string& from, const std::string& recipient, const std::string& message) = 0;
    // QUIT and close; nothing when not connected.
    virtual void disconnect() = 0;
};

class MailLibrary {
public:
    virtual ~MailLibrary() = default;
    virtual std::unique_ptr<Pop3Mailbox> pop3(const MailSettings& settings) = 0;
    virtual std::unique_ptr<SmtpSender> smtp(const MailSettings& settings) = 0;
    // The whole message addressed to one recipient (CR LF lines), as it is
    // sent and as it is saved.
    virtual std::string compose(const OutgoingMessage& message, const std::string& recipient) = 0;
};

} // namespace nimbra::mailrobot
