// The MIME forms with vmime: the outgoing message read back by vmime's own
// parser, and the texts of command messages as mail clients send them.
#include "mailrobot_test_support.h"
#include "mailrobot/mail_transport.h"
#include "mailrobot/mime_message.h"

#include "common/cp1251.h"

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::mailrobot;
using namespace mailtest;

TEST(MimeMessage, TheTextIsWindows1251EightBitAndEveryLineComesBack)
{
    OutgoingMessage m;
    m.from = "robot@example.com";
    m.generated = DateTime{2026, 12, 14, 16, 40, 5, 0};
    m.bodyLines = robotMessageBody(m.generated, {}, {"14.12.2026 16:40:05 Запущен MailRobot", ".", "я"});
    const std::string raw = composeMimeMessage(m, "boss@example.com");
    EXPECT_NE(raw.find("Content-Type: text/plain; charset=windows-1251\r\nContent-Transfer-Encoding: 8bit\r\n"),
              std::string::npos)
        << raw;
    EXPECT_NE(raw.find(utf8ToCp1251("\r\n14.12.2026 16:40:05 Запущен MailRobot\r\n.\r\nя\r\n")), std::string::npos);
    EXPECT_NE(raw.find("\r\nTo: boss@example.com\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\r\nSubject: MailRobot message\r\n"), std::string::npos);
    EXPECT_EQ(messageTextLines(raw), m.bodyLines);
}

TEST(MimeMessage, ATooLongLineGoesQuotedPrintableAndStaysWhole)
{
    OutgoingMessage m;
    m.from = "robot@example.com";
    m.bodyLines = {"short", std::string(1500, 'x') + "я", "two\nlines"};
    const std::string raw = composeMimeMessage(m, "boss@example.com");
    EXPECT_NE(raw.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos);
    for (const auto& line : splitLines(raw))
        EXPECT_LE(line.size(), 998u);
    EXPECT_EQ(messageTextLines(raw), (std::vector<std::string>{"short", std::string(1500, 'x') + "я", "two", "lines"}));
}

TEST(MimeMessage, CommandTextsAsMailClientsSendThem)
{
    struct Case {
        const char* what;
        std::string raw;
        std::vector<std::string> lines;
    } cases[] = {
        {"8 bit Windows-1251", "Content-Type: text/plain; charset=windows-1251\r\n\r\n" + utf8ToCp1251("NAME 1 Заря\r\nHELP\r\n"),
         {"NAME 1 Заря", "HELP"}},
        {"no character set: Windows-1251", "Subject: x\r\n\r\n" + utf8ToCp1251("NAME 1 Я\r\n"), {"NAME 1 Я"}},
        {"no character set, valid UTF-8: UTF-8", "Content-Type: text/plain\r\n\r\nNAME 1 Заря Юга\r\n",
         {"NAME 1 Заря Юга"}},
        {"ASCII declared, UTF-8 sent", "Content-Type: text/plain; charset=us-ascii\r\n\r\nNAME 1 Ёж\r\n", {"NAME 1 Ёж"}},
        {"Windows-1251 declared is Windows-1251 even where the bytes could be UTF-8",
         "Content-Type: text/plain; charset=windows-1251\r\n\r\nNAME 1 \xD0\xAF\r\n", {"NAME 1 РЇ"}},
        {"UTF-8, base64", "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                          "TkFNRSAxINCX0LDRgNGPDQpIRUxQDQo=\r\n",
         {"NAME 1 Заря", "HELP"}},
        {"KOI8-R, quoted-printable", "Content-Type: text/plain; charset=koi8-r\r\n"
                                      "Content-Transfer-Encoding: quoted-printable\r\n\r\nNAME 1 =FA=C1=D2=D1\r\n",
         {"NAME 1 Заря"}},
        {"the text part of a multipart/alternative message",
         "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
         "ACTIVE 1\r\n--b\r\nContent-Type: text/html\r\n\r\n<p>ACTIVE 1</p>\r\n--b--\r\n",
         {"ACTIVE 1"}},
        {"no text at all", "Content-Type: image/png\r\n\r\nxx\r\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageTextLines(c.raw), c.lines) << c.what;
}

TEST(MimeMessage, TextThatCannotBeReadIsToldApartFromAFailingMailbox)
{
    struct Case {
        const char* what;
        std::string raw;
        std::string why; // the start of the reason
    } cases[] = {
        {"an unknown transfer encoding",
         "Content-Type: text/plain\r\nContent-Transfer-Encoding: x-packed\r\n\r\nQUJD\r\n", ""},
        {"only HTML", "Content-Type: text/html; charset=utf-8\r\n\r\n<p>HELP</p>\r\n",
         "в нём только HTML-текст"},
        {"HTML alternatives only",
         "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
         "<p>HELP</p>\r\n--b--\r\n",
         "в нём только HTML-текст"},
    };
    for (const Case& c : cases) {
        try {
            messageTextLines(c.raw);
            ADD_FAILURE() << c.what << ": read";
        } catch (const UnreadableMessage& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.why, 0), 0u) << c.what << ": " << e.what();
        }
    }
}
