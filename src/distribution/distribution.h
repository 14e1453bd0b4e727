// A distribution: the day's faxes sent over one or more fax lines.
//
// StartDistribution begins a pass (main or repeat, as the run state's
// RepeatMode says): the subscribers of the subscriber table, in its order by
// Phone, go into a call queue of the distribution's own (call_queue.h) that no
// grid, search, refresh or mail command can move or change. Each free line
// takes the next subscriber: the walk passes over those who get nothing today
// (in the main pass with a call log row saying why), makes the subscriber's
// own variant of the prepared page into the line's fax file and starts the
// call. The end of a call logs it in the call log (one writer, in the order
// the calls end) and applies the subscriber's rules, whichever line his calls
// use: six attempts in a pass; after a busy answer a wait of BusyWait seconds
// (with one line the timed question, with several a not-before time shown in
// the status window while the other lines go on); "*P6" from the fifth
// attempt; the modem reset on the line that failed; after the operator's
// Cancel the question whether to stop, which stops every line. A number is
// never called on two lines at once. When the queue is empty and every line
// idle, the run sequence's FinishDistribution follows, once.
//
// Nothing here blocks the window's thread: the pause before a call, the busy
// wait of several lines and the modem reset are timers of their line.
#pragma once

#include "call_outcome.h"
#include "call_queue.h"
#include "fax_line.h"

#include "faxsend/fax_status.h"

#include <QImage>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbra {
class Executor;
}

namespace nimbra::program {
class Shell;
}

namespace nimbra::data {
class TableView;
}

namespace nimbra::distribution {

class Distribution {
public:
    struct Parts {
        program::Shell& shell;
        data::TableView& subscribers;  // UserList ordered by Phone: the grid's view
        data::TableView& callLog;      // CallList, where every call and skip is appended
        Executor& executor;            // brings the lines' events to the window's thread
    };
    struct Hooks {
        std::function<QImage()> preparedPage;                 // the page the preview shows
        std::function<void(bool enabled)> setSubscriberGridEnabled;
        std::function<void()> finishDistribution;             // the run sequence's end of a pass
        std::function<void(const std::string& text)> reportError; // an error the operator must see (logged and shown)
        std::function<void()> statusChanged;                  // lineRows() or waitingRows() changed
        std::function<void(const std::string& phone)> showSubscriber; // a call to him has started
    };

    Distribution(Parts parts, Hooks hooks);
    ~Distribution();
    Distribution(const Distribution&) = delete;
    Distribution& operator=(const Distribution&) = delete;

    // A pass over the whole subscriber table.
    void StartDistribution();
    // "Продолжить рассылку": a pass from the subscriber grid's current row to
    // its end; nothing when a pass is under way.
    void ProcessCurrent();
    // True while a pass runs (from its start to its FinishDistribution).
    bool running() const { return running_; }

    // The Cancel button of a line's row: ends that line's call.
    void cancelLine(int line);
    // Closes the ports of the lines without a call (the modem may be needed
    // for the Internet; the distribution is over).
    void releaseLines();

    // The status window's rows: one per line, and the numbers waiting after
    // a busy answer.
    std::vector<fax::FaxLineRow> lineRows() const;
    std::vector<std::string> waitingRows() const;
    int lineCount() const { return static_cast<int>(lines_.size()); }

    // True when the call log holds no successful call to `phone` today.
    bool NeedsResend(const std::string& phone);

    // The pause before each call (tests shorten it).
    void setPauseBeforeCall(std::chrono::milliseconds pause) { pauseBeforeCall_ = pause; }

private:
    enum class Phase {
        Idle,       // free, or nothing to call now
        Pausing,    // the pause before a call
        Preparing,  // the subscriber's page is made into the fax file
        Calling,    // a call runs
        Resetting,  // the modem reset after a failure
        Asking,     // a timed question holds the line
        Broken,     // the device failed: out of service for this pass
    };
    struct Line {
        std::unique_ptr<FaxLine> line;
        Phase phase = Phase::Idle;
        std::optional<std::size_t> entry; // the subscriber it has
        std::string note;                 // what it waits for, why it is broken
        QTimer pause;
    };
    void beginPass(std::vector<Subscriber> subscribers, bool finishWhenNothingCalled);
    std::vector<Subscriber> allSubscribers();
    std::vector<Subscriber> subscribersFromCursor();
    void prepareLines();
    void dispatch(std::size_t line);
    void wakeIdleLines();
    std::optional<std::size_t> nextSubscriber();
    bool eligible(std::size_t entry);
    void startCall(std::size_t line);
    void startNextWaiting();
    void makeFaxFile(const std::filesystem::path& faxFile, const Subscriber& subscriber);
    void callFinished(std::size_t line, int code);
    void afterRecovery(std::size_t line, const CallOutcome& outcome);
    void lineBroken(std::size_t line, int code, const std::string& detail);
    void stopAll();
    void stopOnError(const std::string& text);
    void leaveLine(std::size_t line);
    void checkPassEnd();
    void logCall(const std::string& phone, bool success, const std::string& errMsg);
    void showProgress();
    void changed();
    bool mayStartCalls() const;
    std::string lineName(std::size_t line) const;
    // Runs an event of a line; an error it raises frees the line and stops
    // the distribution.
    void guarded(std::size_t line, const std::function<void()>& handler);

    Parts p_;
    Hooks hooks_;
    std::chrono::milliseconds pauseBeforeCall_{1000};
    std::vector<std::unique_ptr<Line>> lines_;
    CallQueue queue_;
    bool running_ = false;
    bool repeatPass_ = false;
    bool finishWhenNothingCalled_ = true;
    bool callStarted_ = false;    // some call of this pass has started
    bool stopConfirmed_ = false;  // the operator confirmed the stop, or an error stopped the pass
    int questionsHolding_ = 0;    // stop questions open: no line starts a call meanwhile
    bool starting_ = false;       // a call is being started (its page made, its modem readied)
    std::deque<std::size_t> startsWaiting_; // lines whose pause has ended while another started
    QTimer wakeUp_;               // the next busy number's not-before time
    QTimer countdown_;            // refreshes the waiting numbers' countdown
};

} // namespace nimbra::distribution
