// The call queue of one pass of a distribution: the subscribers taken from
// the subscriber table when the pass starts, in its order by Phone, and where
// each of them stands. It belongs to the distribution alone: whatever happens
// to the table or its grid meanwhile, the pass goes on over this list.
//
// The lines take their calls from it: first a subscriber whose call is due
// again (a retry after a failure, a busy number once its not-before time has
// come), the earliest in the list; otherwise the walk goes on to the next
// subscriber not yet looked at. A phone number being called on one line is
// never handed to another at the same time.
//
//   CallQueue queue(subscribers);
//   if (auto i = queue.takeDue(now)) ...                 // a call due again
//   while (auto i = queue.nextUnseen()) {                // the walk
//       if (!eligible(queue.entry(*i))) { queue.finish(*i); continue; }
//       queue.makeDue(*i);
//       if (auto due = queue.takeDue(now)) ...           // usually *i
//   }
//   queue.release(i, now + busyWait);                    // called again later
//   queue.finish(i);                                     // done with him
#pragma once

#include <chrono>
#include <cstddef>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbra::distribution {

// A subscriber's row as the pass took it.
struct Subscriber {
    std::string phone;
    bool active = false;
    std::string workDays;
    bool valuta = true;          // the page keeps its currency block
    bool hideTel = false;        // the page leaves out the contact phones
    std::optional<int> freeTo;   // day number of "free until"
};

class CallQueue {
public:
    using Clock = std::chrono::steady_clock;

    enum class State {
        Unseen,   // the walk has not come to him yet
        Due,      // to be called (at notBefore or later)
        Calling,  // a line has him
        Done,     // passed over, or finished with for this pass
    };

    struct Entry {
        Subscriber subscriber;
        State state = State::Unseen;
        int attempts = 0;               // failed, not cancelled attempts in this pass
        Clock::time_point notBefore{};  // a busy number's next attempt
    };

    CallQueue() = default;
    explicit CallQueue(std::vector<Subscriber> subscribers);

    std::size_t size() const { return entries_.size(); }
    // Subscribers finished with (passed over or done).
    std::size_t doneCount() const { return done_; }
    // True when every subscriber is finished with.
    bool finished() const { return done_ == entries_.size(); }
    Entry& entry(std::size_t index) { return entries_[index]; }
    const Entry& entry(std::size_t index) const { return entries_[index]; }

    // The earliest subscriber due at `now` whose number is on no line; he is
    // then Calling.
    std::optional<std::size_t> takeDue(Clock::time_point now);
    // The next subscriber of the walk, still Unseen; nothing when the walk is over.
    std::optional<std::size_t> nextUnseen();
    // A subscriber the walk found eligible: due at once.
    void makeDue(std::size_t index);
    // A subscriber whose call has ended and who is called again, not before `notBefore`.
    void release(std::size_t index, Clock::time_point notBefore);
    // Finished with for this pass.
    void finish(std::size_t index);

    // The earliest moment a due subscriber waits for, if any waits past `now`.
    std::optional<Clock::time_point> nextWakeUp(Clock::time_point now) const;
    // The due subscribers waiting past `now`, in the list's order.
    std::vector<std::size_t> waiting(Clock::time_point now) const;

    // The key under which a number is kept off a second line: its digits and
    // "*", "#" ("555-0001" and "5550001" are one number).
    static std::string numberKey(std::string_view phone);

private:
    void leaveLine(std::size_t index);

    std::vector<Entry> entries_;
    std::size_t walk_ = 0;      // the next Unseen one
    std::size_t done_ = 0;
    std::set<std::string> onLine_;  // number keys being called
};

} // namespace nimbra::distribution
