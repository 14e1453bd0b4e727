#include "fax_codes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace nimbra::fax {

namespace {

struct Row {
    int code;   // absolute value
    const char* text;
};

// Sorted by code for binary search.
constexpr Row rows[] = {
    {0, "OK"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Insufficient memory"},
    {15, "Invalid drive"},
    {18, "No more files"},
    {100, "Attempt to read beyond end of file"},
    {101, "Disk is full"},
    {102, "File/device not assigned"},
    {103, "File/device not open"},
    {104, "File/device not open for input"},
    {105, "File/device not open for output"},
    {150, "Disk is write-protected"},
    {151, "Unknown disk unit"},
    {152, "Drive is not ready"},
    {153, "Unknown command"},
    {154, "Data error"},
    {155, "Bad request structure length"},
    {156, "Seek error"},
    {157, "Unknown media type"},
    {158, "Disk sector not found"},
    {159, "Printer is out of paper"},
    {160, "Device write error"},
    {161, "Device read error"},
    {162, "General failure"},
    {1001, "Bad handle passed to com function"},
    {1002, "Bad argument passed to function"},
    {1003, "Got quit message"},
    {1004, "Terminal buffer greater than 65521"},
    {1005, "ComPort component not assigned"},
    {1006, "Internal error creating window class"},
    {1007, "Modem component not assigned"},
    {1008, "Phonebook component not assigned"},
    {1009, "Component not compatible with WinSock"},
    {2001, "ie_BadId - Specified comport doesn't exist"},
    {2002, "ie_Baudrate - unsupported baud rate"},
    {2003, "ie_Bytesize - invalid byte size"},
    {2004, "ie_Default - error in default parameters"},
    {2005, "ie_Hardware - Specified comport in use"},
    {2006, "ie_Memory - unable to allocate queues"},
    {2007, "ie_NOpen - device not open"},
    {2008, "ie_Open - device already open"},
    {2009, "No more handles, can't open port"},
    {2010, "No timers available"},
    {2011, "The ComNumber property of the ComPort has not been set"},
    {2012, "Comport was not opened by Tapi"},
    {3001, "No device layer specified"},
    {3002, "Function not supported by driver"},
    {3003, "EnableCommNotification failed"},
    {3004, "Failed to put entire block"},
    {3005, "Failed to get entire block"},
    {3006, "Output buffer too small for block"},
    {3007, "Buffer is empty"},
    {3008, "Tracing not enabled"},
    {3009, "Logging not enabled"},
    {3010, "Base address not set"},
    {4801, "Initializing modem for fax processing"},
    {4802, "Dialing"},
    {4803, "Busy, waiting until redial..."},
    {4804, "Sending page data"},
    {4805, "Sending EOP"},
    {4806, "Error sending page"},
    {4807, "Page accepted by remote"},
    {4808, "Connecting..."},
    {4820, "Waiting for incoming call"},
    {4821, "No connect on this call"},
    {4822, "Answering incoming call"},
    {4823, "Incoming call validated as fax"},
    {4824, "Getting page data"},
    {4825, "Getting end-of-page signal"},
    {4826, "Getting end-of-document status"},
    {4827, "Getting hangup command"},
    {4828, "Got Class 2 FHNG code"},
    {4830, "Switching modes"},
    {4831, "Monitoring for incoming faxes"},
    {4832, "Not monitoring for incoming faxes"},
    {4840, "Getting connection params"},
    {4841, "Got called-station ID"},
    {4842, "User abort"},
    {4843, "Finished"},
    {5001, "No more trigger slots"},
    {5003, "Bad trigger handle"},
    {6005, "Cancel requested"},
    {6006, "Fatal time out"},
    {6010, "No filename specified in protocol receive"},
    {8001, "File is not an NFX file"},
    {8002, "Unsupported graphics file format"},
    {8003, "User aborted fax conversion"},
    {8004, "User aborted fax unpack"},
    {8005, "CreateBitmapIndirect API failure"},
    {8050, "No image loaded into viewer"},
    {8051, "No block of image marked"},
    {8052, "NFXFONT.FNT not found, or resource bad"},
    {8053, "Invalid page number specified for fax"},
    {8054, "BMP size exceeds Windows' maxheight of 32767"},
    {8055, "Font selected for enhanced text converter too large"},
    {8060, "Fax incompatible with remote fax"},
    {8061, "Bad response from modem"},
    {8062, "Modems failed to train"},
    {8063, "Error while initializing modem"},
    {8064, "Called fax number was busy"},
    {8065, "Called fax number answered with voice"},
    {8066, "Incoming data call"},
    {8067, "No dial tone"},
    {8068, "Failed to connect to remote fax"},
    {8069, "Fax failed in mid-session"},
    {8070, "Fax failed at page end"},
    {8071, "NextBand GDI error in fax print driver"},
    {8072, "Multiple resolutions per session not supported"},
    {8073, "Initialization of fax converter failed"},
    {8074, "Remote fax did not answer"},
    {8075, "Directory already being monitored"},
    {8080, "Call rejected by the far end"},
    {8081, "Called number does not exist"},
    {8082, "SIP authentication failed"},
    {8083, "SIP gateway not reachable"},
    {8084, "SIP gateway failure"},
    {8085, "No common media with far end"},
    {8086, "Call ended by the far end"},
    {8087, "No free media port"},
};

static_assert(std::is_sorted(std::begin(rows), std::end(rows),
                             [](const Row& a, const Row& b) { return a.code < b.code; }));

} // namespace

const char* tableText(int code)
{
    const long long key = code < 0 ? -static_cast<long long>(code) : code;
    const auto it = std::lower_bound(std::begin(rows), std::end(rows), key,
                                     [](const Row& r, long long k) { return r.code < k; });
    return it != std::end(rows) && it->code == key ? it->text : nullptr;
}

std::string ErrorText(int code)
{
    if (const char* text = tableText(code))
        return text;
    const long long key = code < 0 ? -static_cast<long long>(code) : code;
    if (key > 0x7fffffff)
        return {};
    // The system's description of the error number, when it has one.
    const char* system = strerrordesc_np(static_cast<int>(key));
    if (!system)
        return {};
    std::string text;
    for (const char* p = system; *p && text.size() < 255; ++p) {
        const char c = static_cast<unsigned char>(*p) < 32 ? ' ' : *p;
        if (c == ' ' && !text.empty() && text.back() == ' ')
            continue;
        text += c;
    }
    return text;
}

} // namespace nimbra::fax
