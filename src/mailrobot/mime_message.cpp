#include "mime_message.h"

#include "mail_transport.h"
#include "vmime_text.h"

#include "common/ascii_case.h"
#include "common/cp1251.h"
#include "command_language.h"

#include <vmime/contentDispositionField.hpp>
#include <vmime/contentTypeField.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/vmime.hpp>

#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>

namespace nimbra::mailrobot {

namespace {

const std::string kCrLf = "\r\n";

// The time zone of the local time `at`, in minutes east of Greenwich.
int localZoneMinutes(const DateTime& at)
{
    std::tm local {};
    local.tm_year = at.year - 1900;
    local.tm_mon = at.month - 1;
    local.tm_mday = at.day;
    local.tm_hour = at.hour;
    local.tm_min = at.minute;
    local.tm_sec = at.second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    std::tm back {};
    if (t == std::time_t(-1) || !localtime_r(&t, &back))
        return 0;
    return int(back.tm_gmtoff / 60);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw MailError("Файл " + path.filename().string() + " не читается");
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw MailError("Файл " + path.filename().string() + " не читается");
    return bytes;
}

void setContentType(vmime::bodyPart& part, const ContentType& type)
{
    auto field = vmime::dynamicCast<vmime::contentTypeField>(part.getHeader()->ContentType());
    field->setValue(vmime::mediaType(type.type, type.subtype));
    if (!type.charset.empty())
        field->setCharset(vmime::charset(type.charset));
}

// SMTP carries lines of at most 998 bytes.
constexpr size_t kMaxLine = 998;

void setTextPart(vmime::bodyPart& part, const std::vector<std::string>& lines)
{
    std::string text;
    bool tooLong = false;
    for (const auto& line : lines)
        for (const auto& piece : line.empty() ? std::vector<std::string>{""} : splitLines(line)) {
            // (A line break inside a line ends that line properly.)
            const std::string bytes = utf8ToCp1251(piece);
            tooLong = tooLong || bytes.size() > kMaxLine;
            text += bytes + kCrLf;
        }
    setContentType(part, {"text", "plain", "windows-1251"});
    // The text goes 8 bit as it stands; a log line too long for SMTP (a long
    // command line echoed, say) would make every later message fail, so such a
    // text goes quoted-printable instead, which keeps every byte.
    part.getHeader()->ContentTransferEncoding()->setValue(vmime::encoding(tooLong ? "quoted-printable" : "8bit"));
    part.getBody()->setContents(vmime::make_shared<vmime::stringContentHandler>(text));
}

vmime::shared_ptr<vmime::bodyPart> attachmentPart(const std::filesystem::path& file, bool first)
{
    auto part = vmime::make_shared<vmime::bodyPart>();
    const std::string name = file.filename().string();
    const vmime::word fileName(name, vmime::charset(isValidUtf8(name) ? "utf-8" : "windows-1251"));
    setContentType(*part, attachmentContentType(name, first));
    vmime::dynamicCast<vmime::contentTypeField>(part->getHeader()->ContentType())
        ->appendParameter(vmime::make_shared<vmime::parameter>("name", fileName));
    part->getHeader()->ContentTransferEncoding()->setValue(vmime::encoding("base64"));
    auto disposition = vmime::dynamicCast<vmime::contentDispositionField>(part->getHeader()->ContentDisposition());
    disposition->setValue(vmime::contentDisposition("attachment"));
    disposition->setFilename(fileName);
    part->getBody()->setContents(vmime::make_shared<vmime::stringContentHandler>(readFile(file)));
    return part;
}

bool isHtml(const vmime::bodyPart& part)
{
    const auto field = part.getHeader()->findField(vmime::fields::CONTENT_TYPE);
    if (!field)
        return false;
    const auto type = field->getValue<vmime::mediaType>();
    return type->getType() == vmime::mediaTypes::TEXT && type->getSubType() == vmime::mediaTypes::TEXT_HTML;
}

// True when some part, depth first, is text/html.
bool hasHtmlPart(const vmime::shared_ptr<const vmime::bodyPart>& part)
{
    const auto body = part->getBody();
    for (size_t i = 0; i < body->getPartCount(); ++i)
        if (hasHtmlPart(body->getPartAt(i)))
            return true;
    return body->getPartCount() == 0 && isHtml(*part);
}

// The first text/plain part, depth first; a part without a content type is text.
vmime::shared_ptr<const vmime::bodyPart> findTextPart(const vmime::shared_ptr<const vmime::bodyPart>& part)
{
    const auto body = part->getBody();
    if (body->getPartCount() > 0) {
        for (size_t i = 0; i < body->getPartCount(); ++i)
            if (auto found = findTextPart(body->getPartAt(i)))
                return found;
        return nullptr;
    }
    const auto field = part->getHeader()->findField(vmime::fields::CONTENT_TYPE);
    if (!field)
        return part;
    const auto type = field->getValue<vmime::mediaType>();
    if (type->getType() == vmime::mediaTypes::TEXT && type->getSubType() == vmime::mediaTypes::TEXT_PLAIN)
        return part;
    return nullptr;
}

std::string charsetOf(const vmime::bodyPart& part)
{
    const auto field = vmime::dynamicCast<const vmime::contentTypeField>(
        part.getHeader()->findField(vmime::fields::CONTENT_TYPE));
    if (!field || !field->hasParameter("charset"))
        return {};
    return field->getCharset().getName();
}

} // namespace

std::string textToUtf8(const std::string& bytes, const std::string& charsetName)
{
    const std::string name = asciiUpper(charsetName);
    // No character set named (or plain ASCII named, which 8-bit text belies):
    // valid UTF-8 is UTF-8, anything else is an old client's Windows-1251.
    const bool undeclared = name.empty() || name == "US-ASCII" || name == "ASCII";
    if (name == "UTF-8" || name == "UTF8" || undeclared)
        return isValidUtf8(bytes) ? bytes : cp1251ToUtf8(bytes);
    const bool plainBytes = name == "WINDOWS-1251" || name == "CP1251" || name == "X-CP1251" || name == "CP-1251";
    if (!plainBytes) {
        try {
            std::string out;
            vmime::charset::convert(bytes, out, vmime::charset(charsetName), vmime::charset("utf-8"));
            if (isValidUtf8(out))
                return out;
        } catch (const vmime::exception&) {
            // An unknown character set: the bytes are taken as Windows-1251.
        }
    }
    return cp1251ToUtf8(bytes);
}

std::string decodedText(const vmime::text& text)
{
    std::string out;
    for (size_t i = 0; i < text.getWordCount(); ++i) {
        const auto word = text.getWordAt(i);
        out += textToUtf8(word->getBuffer(), word->getCharset().getName());
    }
    return out;
}

void useVmimePlatform()
{
    static std::once_flag once;
    std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

std::string composeMimeMessage(const OutgoingMessage& message, const std::string& recipient)
{
    useVmimePlatform();
    try {
        auto msg = vmime::make_shared<vmime::message>();
        const auto header = msg->getHeader();
        const vmime::mailbox from{vmime::emailAddress(message.from)};
        header->From()->setValue(from);
        header->Sender()->setValue(from);
        vmime::addressList to;
        to.appendAddress(vmime::make_shared<vmime::mailbox>(vmime::emailAddress(recipient)));
        header->To()->setValue(to);
        header->Subject()->setValue(vmime::text(kRobotSubject));
        const DateTime& g = message.generated;
        header->Date()->setValue(
            vmime::datetime(g.year, g.month, g.day, g.hour, g.minute, g.second, localZoneMinutes(g)));
        header->MessageId()->setValue(vmime::messageId::generateId());
        header->MimeVersion()->setValue(vmime::string("1.0"));

        if (message.attachments.empty()) {
            setTextPart(*msg, message.bodyLines);
        } else {
            setContentType(*msg, {"multipart", "mixed", ""});
            auto text = vmime::make_shared<vmime::bodyPart>();
            setTextPart(*text, message.bodyLines);
            msg->getBody()->appendPart(text);
            for (size_t i = 0; i < message.attachments.size(); ++i)
                msg->getBody()->appendPart(attachmentPart(message.attachments[i], i == 0));
        }

        std::string out;
        vmime::utility::outputStreamStringAdapter stream(out);
        msg->generate(stream);
        return out;
    } catch (const vmime::exception& e) {
        throw MailError(e.what());
    }
}

std::vector<std::string> messageTextLines(const std::string& rawMessage)
{
    useVmimePlatform();
    try {
        auto msg = vmime::make_shared<vmime::message>();
        msg->parse(rawMessage);
        const auto part = findTextPart(msg);
        if (!part) {
            if (hasHtmlPart(msg))
                throw UnreadableMessage("в нём только HTML-текст, команды пишутся простым текстом");
            return {};
        }
        std::string bytes;
        vmime::utility::outputStreamStringAdapter stream(bytes);
        part->getBody()->getContents()->extract(stream);
        stream.flush();
        return splitLines(textToUtf8(bytes, charsetOf(*part)));
    } catch (const MailError&) {
        throw;
    } catch (const std::exception& e) {
        // vmime's errors (no decoder for the transfer encoding, a charset
        // conversion that fails) and anything else the text raises.
        throw UnreadableMessage(e.what());
    }
}

} // namespace nimbra::mailrobot
