// The MIME forms with vmime: the outgoing message read back by vmime's own
// parser, and the texts of command messages as mail clients send them.
#include "mailrobot_test_support.h"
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
