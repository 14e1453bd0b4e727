// The mail library on vmime: POP3 (or POP3S) with USER/PASS, SMTP (or SMTPS)
// with an optional login, the MIME forms of mime_message.h.
//
// TLS: with StartTls the client asks for STLS / STARTTLS right after the
// greeting and gives up when the server does not offer it, so the password
// never travels in the clear; with Implicit the connection is TLS from the
// start. Either way the server's certificate must chain to a trusted root
// (the system's bundle, or the file named by SSL_CERT_FILE) and name the host.
#pragma once

#include "mail_transport.h"

#include <chrono>
#include <filesystem>
#include <functional>

namespace nimbra::mailrobot {

struct VmimeOptions {
    // Silence allowed while connecting and logging in.
    std::chrono::seconds connectTimeout{30};
    // Silence allowed while waiting for any later reply.
    std::chrono::seconds replyTimeout{300};
    // Trusted roots (PEM); empty: SSL_CERT_FILE, else the system bundle.
    std::filesystem::path caFile;
    // Told of every protocol line sent (true) or received (false); passwords
    // are masked. Tests use it to see the commands.
    std::function<void(const std::string& line, bool sent)> trace;
};

class VmimeMailLibrary : public MailLibrary {
public:
    explicit VmimeMailLibrary(VmimeOptions options = {});

    std::unique_ptr<Pop3Mailbox> pop3(const MailSettings& settings) override;
    std::unique_ptr<SmtpSender> smtp(const MailSettings& settings) override;
    std::string compose(const OutgoingMessage& message, const std::string& recipient) override;

private:
    VmimeOptions options_;
};

// The trusted roots used when none is named: SSL_CERT_FILE when set, else
// /etc/ssl/certs/ca-certificates.crt.
std::filesystem::path defaultCaFile();

} // namespace nimbra::mailrobot
