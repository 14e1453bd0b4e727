// The MIME forms of the robot's mail, made and read with vmime: the outgoing
// message as it goes on the wire, and the text of a received command message.
#pragma once

#include "robot_message.h"

#include <string>
#include <vector>

namespace nimbra::mailrobot {

// The whole message to one recipient (CR LF lines). Without attachments a
// single text/plain part; with them multipart/mixed, the text first, then
// one base64 part per file. The text is Windows-1251, 8 bit. Throws
// MailError when an attachment cannot be read.
std::string composeMimeMessage(const OutgoingMessage& message, const std::string& recipient);

// The lines of a received message's text (UTF-8): its first text/plain part
// (or its only part), transfer encoding removed and converted from its
// character set. Text without a character set is UTF-8 when it is valid
// UTF-8, else Windows-1251; text with bytes its declared character set cannot
// hold is taken as Windows-1251. Throws UnreadableMessage when the text
// cannot be decoded (an unknown transfer encoding, say) or the message has
// only HTML text; a message without any text gives no lines.
std::vector<std::string> messageTextLines(const std::string& rawMessage);

// Text in a named character set as UTF-8, by the rule above.
std::string textToUtf8(const std::string& bytes, const std::string& charsetName);

} // namespace nimbra::mailrobot
