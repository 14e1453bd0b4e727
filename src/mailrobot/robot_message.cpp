#include "robot_message.h"

#include "common/ascii_case.h"
#include "common/log_sink.h"

namespace nimbra::mailrobot {

std::vector<std::string> robotMessageBody(const DateTime& generated, const std::vector<std::string>& attachmentNames,
                                          const std::vector<std::string>& logLines)
{
    std::vector<std::string> lines{kRobotSubject, "generated " + logTimePrefix(generated), "", "Attached files:"};
    for (const auto& name : attachmentNames)
        lines.push_back("   " + name);
    if (attachmentNames.empty())
        lines.emplace_back("(no files to attach)");
    lines.emplace_back("");
    lines.emplace_back("Nimbra LOG file:");
    lines.insert(lines.end(), logLines.begin(), logLines.end());
    lines.emplace_back("(full LOG were in a next session)");
    return lines;
}

ContentType attachmentContentType(const std::string& fileName, bool first)
{
    if (first)
        return {"text", "plain", "windows-1251"};
    struct Known {
        const char* extension;
        ContentType type;
    };
    // The files the program itself puts into the outgoing folder.
    static const Known known[] = {
        {".ZIP", {"application", "zip", ""}},
        {".RAR", {"application", "vnd.rar", ""}},
        {".TXT", {"text", "plain", "windows-1251"}},
        {".INI", {"text", "plain", "windows-1251"}},
        {".HTM", {"text", "html", ""}},
        {".HTML", {"text", "html", ""}},
        {".JPG", {"image", "jpeg", ""}},
        {".JPEG", {"image", "jpeg", ""}},
        {".DBF", {"application", "x-dbf", ""}},
    };
    const std::string upper = asciiUpper(fileName);
    for (const Known& k : known)
        if (upper.ends_with(k.extension))
            return k.type;
    return {"application", "octet-stream", ""};
}

} // namespace nimbra::mailrobot
