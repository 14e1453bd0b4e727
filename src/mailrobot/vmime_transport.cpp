#include "vmime_transport.h"

#include "mime_message.h"
#include "vmime_text.h"

#include <vmime/security/cert/defaultCertificateVerifier.hpp>
#include <vmime/security/cert/X509Certificate.hpp>
#include <vmime/vmime.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace nimbra::mailrobot {

namespace {

namespace cert = vmime::security::cert;
using Clock = std::chrono::steady_clock;

// The silence allowed now; the mailbox and the sender lengthen it once the
// connection and login are done.
using SharedLimit = std::shared_ptr<std::atomic<long long>>;

class SilenceTimeout : public vmime::net::timeoutHandler {
public:
    explicit SilenceTimeout(SharedLimit limit) : limit_(std::move(limit)), start_(Clock::now()) {}
    bool isTimeOut() override { return Clock::now() - start_ >= std::chrono::seconds(limit_->load()); }
    void resetTimeOut() override { start_ = Clock::now(); }
    bool handleTimeOut() override { return false; } // give up: the step fails with a time-out

private:
    SharedLimit limit_;
    Clock::time_point start_;
};

class SilenceTimeoutFactory : public vmime::net::timeoutHandlerFactory {
public:
    explicit SilenceTimeoutFactory(SharedLimit limit) : limit_(std::move(limit)) {}
    vmime::shared_ptr<vmime::net::timeoutHandler> create() override
    {
        return vmime::make_shared<SilenceTimeout>(limit_);
    }

private:
    SharedLimit limit_;
};

// Protocol lines for the trace, with anything that carries a password masked.
std::string masked(const std::string& line, const std::string& password)
{
    for (const char* secret : {"PASS ", "AUTH ", "pass "})
        if (line.rfind(secret, 0) == 0)
            return std::string(secret) + "***";
    if (!password.empty() && line.find(password) != std::string::npos)
        return "***";
    return line;
}

class LineTracer : public vmime::net::tracer {
public:
    LineTracer(const std::function<void(const std::string&, bool)>& trace, std::string password)
        : trace_(trace), password_(std::move(password))
    {
    }
    void traceSend(const vmime::string& line) override { trace_(masked(line, password_), true); }
    void traceReceive(const vmime::string& line) override { trace_(masked(line, password_), false); }

private:
    std::function<void(const std::string&, bool)> trace_;
    std::string password_;
};

class LineTracerFactory : public vmime::net::tracerFactory {
public:
    LineTracerFactory(std::function<void(const std::string&, bool)> trace, std::string password)
        : trace_(std::move(trace)), password_(std::move(password))
    {
    }
    vmime::shared_ptr<vmime::net::tracer> create(vmime::shared_ptr<vmime::net::service>, const int) override
    {
        return vmime::make_shared<LineTracer>(trace_, password_);
    }

private:
    std::function<void(const std::string&, bool)> trace_;
    std::string password_;
};

// The roots of a PEM bundle.
vmime::shared_ptr<cert::defaultCertificateVerifier> verifierFor(const std::filesystem::path& caFile)
{
    std::ifstream in(caFile, std::ios::binary);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<vmime::shared_ptr<cert::X509Certificate>> roots;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    for (size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at + 1)) {
        const size_t stop = pem.find(end, at);
        if (stop == std::string::npos)
            break;
        const std::string one = pem.substr(at, stop + end.size() - at) + "\n";
        try {
            if (auto root = cert::X509Certificate::import(reinterpret_cast<const vmime::byte_t*>(one.data()),
                                                          one.size()))
                roots.push_back(root);
        } catch (const vmime::exception&) {
            // A root that cannot be read is simply not trusted.
        }
    }
    if (roots.empty())
        throw MailError("нет доверенных корневых сертификатов в " + caFile.string());
    auto verifier = vmime::make_shared<cert::defaultCertificateVerifier>();
    verifier->setX509RootCAs(roots);
    return verifier;
}

// The text of a vmime error and of the errors it carries, for the log.
std::string describe(const vmime::exception& e, const std::string& password)
{
    std::string text = e.what();
    if (const auto* command = dynamic_cast<const vmime::exceptions::command_error*>(&e))
        if (!command->response().empty())
            text += ": " + command->response();
    for (const vmime::exception* other = e.other(); other; other = other->other())
        text += std::string(": ") + other->what();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (!password.empty())
        for (size_t at = text.find(password); at != std::string::npos; at = text.find(password, at))
            text.replace(at, password.size(), "***");
    return text;
}

// Runs a vmime call and turns its errors into MailError.
template <typename F>
auto mailCall(const std::string& password, F&& call) -> decltype(call())
{
    try {
        return call();
    } catch (const vmime::exception& e) {
        throw MailError(describe(e, password));
    }
}

// What a connection to one server needs, whatever its protocol.
class Connection {
public:
    Connection(const ServerAddress& server, const VmimeOptions& options, const std::string& password)
        : server_(server), options_(options), password_(password),
          limit_(std::make_shared<std::atomic<long long>>(options.connectTimeout.count()))
    {
    }

    // Sets TLS, certificate check, time limits and tracing on a service.
    void prepare(vmime::net::service& service) const
    {
        service.setProperty("connection.tls", server_.tls == TlsMode::StartTls);
        service.setProperty("connection.tls.required", server_.tls == TlsMode::StartTls);
        if (server_.tls != TlsMode::None)
            service.setCertificateVerifier(
                verifierFor(options_.caFile.empty() ? defaultCaFile() : options_.caFile));
        service.setTimeoutHandlerFactory(vmime::make_shared<SilenceTimeoutFactory>(limit_));
        if (options_.trace)
            service.setTracerFactory(vmime::make_shared<LineTracerFactory>(options_.trace, password_));
    }
    vmime::utility::url url(const char* plain, const char* secure) const
    {
        if (server_.host.empty())
            throw MailError("не указан адрес сервера");
        return vmime::utility::url(server_.tls == TlsMode::Implicit ? secure : plain, server_.host, server_.port);
    }
    void connected() const { limit_->store(options_.replyTimeout.count()); }
    const std::string& password() const { return password_; }

private:
    ServerAddress server_;
    VmimeOptions options_;
    std::string password_;
    SharedLimit limit_;
};

class VmimePop3Mailbox : public Pop3Mailbox {
public:
    VmimePop3Mailbox(const MailSettings& settings, const VmimeOptions& options)
        : settings_(settings), connection_(settings.pop3, options, settings.password)
    {
    }
    ~VmimePop3Mailbox() override
    {
        try {
            disconnect();
        } catch (const MailError&) {
        }
    }

    void connect() override
    {
        mailCall(connection_.password(), [this] {
            useVmimePlatform();
            session_ = vmime::net::session::create();
            store_ = session_->getStore(connection_.url("pop3", "pop3s"));
            // A plain USER/PASS login: no APOP, no SASL.
            store_->setProperty("options.apop", false);
            store_->setProperty("options.apop.fallback", false);
            store_->setProperty("options.sasl", false);
            store_->setProperty("options.sasl.fallback", false);
            store_->setProperty("auth.username", pop3UserName(settings_.email));
            store_->setProperty("auth.password", settings_.password);
            connection_.prepare(*store_);
            store_->connect();
            connection_.connected();
        });
    }

    int messageCount() override
    {
        return mailCall(connection_.password(), [this] {
            requireConnection();
            if (!folder_) {
                folder_ = store_->getDefaultFolder();
                folder_->open(vmime::net::folder::MODE_READ_WRITE);
            }
            return int(folder_->getMessageCount());
        });
    }

    std::size_t firstSize() override
    {
        return mailCall(connection_.password(), [this] {
            first();
            folder_->fetchMessage(message_, vmime::net::fetchAttributes::SIZE);
            return message_->getSize();
        });
    }

    std::string firstSubject() override
    {
        return mailCall(connection_.password(), [this] {
            first();
            folder_->fetchMessage(message_, vmime::net::fetchAttributes::FULL_HEADER);
            const auto field = message_->getHeader()->findField(vmime::fields::SUBJECT);
            return field ? decodedText(*field->getValue<vmime::text>()) : std::string();
        });
    }

    std::vector<std::string> firstBodyLines() override
    {
        const std::string raw = mailCall(connection_.password(), [this] {
            first();
            std::string bytes;
            vmime::utility::outputStreamStringAdapter out(bytes);
            message_->extract(out);
            out.flush();
            return bytes;
        });
        return messageTextLines(raw);
    }

    void deleteFirst() override
    {
        mailCall(connection_.password(), [this] {
            first();
            folder_->deleteMessages(vmime::net::messageSet::byNumber(1));
        });
    }

    void disconnect() override
    {
        auto folder = std::move(folder_);
        auto store = std::move(store_);
        message_.reset();
        mailCall(connection_.password(), [&] {
            // Closing with expunge keeps the deletions (without it vmime
            // sends RSET); the QUIT of disconnect() makes them final.
            if (folder && folder->isOpen())
                folder->close(true);
            if (store && store->isConnected())
                store->disconnect();
        });
    }

private:
    void requireConnection() const
    {
        if (!store_ || !store_->isConnected())
            throw MailError("нет соединения с POP3");
    }
    void first()
    {
        requireConnection();
        if (!folder_)
            throw MailError("ящик POP3 не открыт");
        if (!message_)
            message_ = folder_->getMessage(1);
    }

    MailSettings settings_;
    Connection connection_;
    vmime::shared_ptr<vmime::net::session> session_;
    vmime::shared_ptr<vmime::net::store> store_;
    vmime::shared_ptr<vmime::net::folder> folder_;
    vmime::shared_ptr<vmime::net::message> message_;
};

class VmimeSmtpSender : public SmtpSender {
public:
    VmimeSmtpSender(const MailSettings& settings, const VmimeOptions& options)
        : settings_(settings), connection_(settings.smtp, options, settings.password)
    {
    }
    ~VmimeSmtpSender() override
    {
        try {
            disconnect();
        } catch (const MailError&) {
        }
    }

    void connect() override
    {
        mailCall(connection_.password(), [this] {
            useVmimePlatform();
            session_ = vmime::net::session::create();
            transport_ = session_->getTransport(connection_.url("smtp", "smtps"));
            transport_->setProperty("options.need-authentication", settings_.smtpAuth);
            transport_->setProperty("options.sasl", settings_.smtpAuth);
            transport_->setProperty("options.sasl.fallback", false);
            transport_->setProperty("options.pipelining", false);
            transport_->setProperty("options.chunking", false);
            if (settings_.smtpAuth) {
                transport_->setProperty("auth.username", pop3UserName(settings_.email));
                transport_->setProperty("auth.password", settings_.password);
            }
            connection_.prepare(*transport_);
            transport_->connect();
            connection_.connected();
        });
    }

    void send(const std::string& from, const std::string& recipient, const std::string& message) override
    {
        mailCall(connection_.password(), [&] {
            if (!transport_ || !transport_->isConnected())
                throw MailError("нет соединения с SMTP");
            vmime::mailboxList recipients;
            recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(vmime::emailAddress(recipient)));
            vmime::utility::inputStreamStringAdapter in(message);
            transport_->send(vmime::mailbox(vmime::emailAddress(from)), recipients, in, message.size());
        });
    }

    void disconnect() override
    {
        auto transport = std::move(transport_);
        mailCall(connection_.password(), [&] {
            if (transport && transport->isConnected())
                transport->disconnect();
        });
    }

private:
    MailSettings settings_;
    Connection connection_;
    vmime::shared_ptr<vmime::net::session> session_;
    vmime::shared_ptr<vmime::net::transport> transport_;
};

} // namespace

std::filesystem::path defaultCaFile()
{
    if (const char* named = std::getenv("SSL_CERT_FILE"); named && *named)
        return named;
    return "/etc/ssl/certs/ca-certificates.crt";
}

VmimeMailLibrary::VmimeMailLibrary(VmimeOptions options) : options_(std::move(options)) {}

std::unique_ptr<Pop3Mailbox> VmimeMailLibrary::pop3(const MailSettings& settings)
{
    return std::make_unique<VmimePop3Mailbox>(settings, options_);
}

std::unique_ptr<SmtpSender> VmimeMailLibrary::smtp(const MailSettings& settings)
{
    return std::make_unique<VmimeSmtpSender>(settings, options_);
}

std::string VmimeMailLibrary::compose(const OutgoingMessage& message, const std::string& recipient)
{
    return composeMimeMessage(message, recipient);
}

} // namespace nimbra::mailrobot
