/*
 * Works out the line settings a distribution drives: the saved Lines section, or one line from
 * ComDevice or ComPort when that section lists none.
 */
#include "line_list.h"

#include "common/log_sink.h"
#include "faxsend/serial_device.h"
#include "program/settings.h"
#include "program/settings_file.h"
#include "sipline/sip_address.h"

#include <algorithm>

namespace nimbra::distribution {

std::vector<std::string> lineSettings(const program::Settings& settings, LogSink& log)
{
    const std::vector<std::string> listed = program::linesToSave(settings.lines.Line);
    if (listed.empty()) {
        const auto& m = settings.main;
        // ComDevice wins when it is set; an empty one makes the ComPort number into a device path.
        return {m.ComDevice.empty() ? fax::comPortPath(static_cast<unsigned>(m.ComPort)) : m.ComDevice};
    }
    std::vector<std::string> lines;
    // The duplicate check comes before the cap, so a repeated modem is logged as a duplicate even
    // once 32 lines are taken.
    for (const auto& line : listed) {
        // A modem carries one call at a time; a SIP gateway as many as it is
        // listed.
        if (!sip::isSipLine(line) && std::find(lines.begin(), lines.end(), line) != lines.end())
            log.writeLog("Линия " + line + " указана дважды: используется один раз");
        else if (lines.size() == kMaxLines)
            log.writeLog("Линия " + line + " не используется: линий не больше " + std::to_string(kMaxLines));
        else
            lines.push_back(line);
    }
    return lines;
}

} // namespace nimbra::distribution
