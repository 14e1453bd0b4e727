// The message a mail session sends: who sends it, its text and its
// attachments, before any MIME form is given to it (mime_message.h does that).
#pragma once

#include "common/clock.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nimbra::mailrobot {

inline constexpr const char* kRobotSubject = "MailRobot message";

struct OutgoingMessage {
    std::string from;                               // From and Sender: the robot's address
    DateTime generated;                             // Date, and the "generated" line
    std::vector<std::string> bodyLines;             // UTF-8; sent as Windows-1251, 8 bit
    std::vector<std::filesystem::path> attachments; // one part per file, in this order
};

// The text: "MailRobot message", "generated " and the date and time, an empty
// line, "Attached files:" and one line per file (three blanks and the name) or
// "(no files to attach)", an empty line, "Nimbra LOG file:", the log lines and
// "(full LOG were in a next session)".
std::vector<std::string> robotMessageBody(const DateTime& generated, const std::vector<std::string>& attachmentNames,
                                          const std::vector<std::string>& logLines);

// A MIME content type: "text/plain" with charset "windows-1251", ...
struct ContentType {
    std::string type;
    std::string subtype;
    std::string charset;  // empty: no charset parameter
    friend bool operator==(const ContentType&, const ContentType&) = default;
};

// The content type of an attachment: the first one is always
// "text/plain; charset=windows-1251" (what the recipients' tools have always
// been given); the others go by the file name's extension.
ContentType attachmentContentType(const std::string& fileName, bool first);

} // namespace nimbra::mailrobot
