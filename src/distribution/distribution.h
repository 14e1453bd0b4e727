// A distribution: one pass over the subscriber view, one fax call at a time.
//
// StartDistribution begins a pass (main or repeat, as the run state's
// RepeatMode says) at the first subscriber; ProcessCurrent passes over the
// subscribers who get nothing today (logging them in the main pass) and starts
// the call of the next one who does, with his own variant of the prepared page;
// OnFaxFinish, the send component's finish event, logs the call, resets the
// modem, waits on a busy line, asks after a cancel, and calls again, moves on,
// or hands the end of the pass to the run sequence. The next call is started
// from inside the finish event.
#pragma once

#include <QImage>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace nimbra::program {
class Shell;
}

namespace nimbra::app {
}

namespace nimbra::data {
class TableView;
}

namespace nimbra::fax {
class ComPort;
class SendFax;
}

namespace nimbra::distribution {

class Distribution {
public:
    struct Parts {
        program::Shell& shell;
        data::TableView& subscribers;  // the cursor: UserList ordered by Phone
        data::TableView& callLog;      // CallList, where every call and skip is appended
        fax::SendFax& sendFax;         // its port is `port`
        fax::ComPort& port;
    };
    struct Hooks {
        std::function<QImage()> preparedPage;                 // the page the preview shows
        std::function<void(bool enabled)> setSubscriberGridEnabled;
        std::function<void()> finishDistribution;             // the run sequence's end of a pass
    };

    Distribution(Parts parts, Hooks hooks);

    // Sets the send component's fixed configuration: Class 1, the port, one
    // dial attempt per call, the fax file "Fax.$$$" of the program folder.
    void configureSendFax();

    void StartDistribution();
    void ProcessCurrent();
    // The send component's finish event with its code (0: success).
    void OnFaxFinish(int code);

    // True when the call log holds no successful call to `phone` today.
    bool NeedsResend(const std::string& phone);

    // The blocking pause before each call (tests shorten it).
    void setPauseBeforeCall(std::chrono::milliseconds pause) { pauseBeforeCall_ = pause; }

private:
    bool eligible();
    void startCall();
    QImage subscriberPage(const QImage& prepared);
    void saveSubscriberPicture(const QImage& page, const std::string& phone);

    Parts p_;
    Hooks hooks_;
    std::chrono::milliseconds pauseBeforeCall_{1000};
};

} // namespace nimbra::distribution
