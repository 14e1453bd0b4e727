// Event codes that the serial dispatcher hands to its handlers, and the
// combined value every handler call carries.
#pragma once

#include <cstdint>

namespace nimbra::fax {

enum DispatchEvent : int {
    deDataAvailable = 0x7E01, // second argument: unread bytes
    deDataMatch = 0x7E02,     // not produced: no data-match triggers are used
    deTimer = 0x7E03,         // second argument: the timer's handle
    deStatus = 0x7E04,        // second argument: the watch's handle
    deDeviceError = 0x7E05,   // second argument: -161 (read) or -160 (write); the line is dead
};

// Codes of a device that failed under the dispatcher.
constexpr int ecDeviceWriteError = -160;
constexpr int ecDeviceReadError = -161;

// The low 16 bits carry the event's third argument, the high 16 bits the
// dispatcher's index in the table of open dispatchers.
constexpr std::uint32_t combineEventValue(int dispatcherIndex, std::uint32_t third)
{
    return (static_cast<std::uint32_t>(dispatcherIndex) << 16) | (third & 0xFFFF);
}
constexpr int dispatcherIndexOf(std::uint32_t combined) { return static_cast<int>(combined >> 16); }

} // namespace nimbra::fax
