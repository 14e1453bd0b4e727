#include "call_queue.h"

#include <cctype>

namespace nimbra::distribution {

CallQueue::CallQueue(std::vector<Subscriber> subscribers)
{
    entries_.reserve(subscribers.size());
    for (auto& s : subscribers)
        entries_.push_back(Entry{std::move(s)});
}

std::string CallQueue::numberKey(std::string_view phone)
{
    std::string key;
    for (char c : phone)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#')
            key += c;
    return key.empty() ? std::string(phone) : key;
}

std::optional<std::size_t> CallQueue::takeDue(Clock::time_point now)
{
    for (std::size_t i = 0; i < walk_; ++i) {
        Entry& e = entries_[i];
        if (e.state != State::Due || e.notBefore > now)
            continue;
        const std::string key = numberKey(e.subscriber.phone);
        if (onLine_.count(key))
            continue;
        onLine_.insert(key);
        e.state = State::Calling;
        return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> CallQueue::nextUnseen()
{
    while (walk_ < entries_.size() && entries_[walk_].state != State::Unseen)
        ++walk_;
    if (walk_ == entries_.size())
        return std::nullopt;
    return walk_++;
}

void CallQueue::makeDue(std::size_t index)
{
    entries_[index].state = State::Due;
    entries_[index].notBefore = {};
}

void CallQueue::leaveLine(std::size_t index)
{
    if (entries_[index].state == State::Calling)
        onLine_.erase(numberKey(entries_[index].subscriber.phone));
}

void CallQueue::release(std::size_t index, Clock::time_point notBefore)
{
    leaveLine(index);
    entries_[index].state = State::Due;
    entries_[index].notBefore = notBefore;
}

void CallQueue::finish(std::size_t index)
{
    if (entries_[index].state == State::Done)
        return;
    leaveLine(index);
    entries_[index].state = State::Done;
    ++done_;
}

std::optional<CallQueue::Clock::time_point> CallQueue::nextWakeUp(Clock::time_point now) const
{
    std::optional<Clock::time_point> earliest;
    for (std::size_t i = 0; i < walk_; ++i) {
        const Entry& e = entries_[i];
        if (e.state == State::Due && e.notBefore > now && (!earliest || e.notBefore < *earliest))
            earliest = e.notBefore;
    }
    return earliest;
}

std::vector<std::size_t> CallQueue::waiting(Clock::time_point now) const
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < walk_; ++i)
        if (entries_[i].state == State::Due && entries_[i].notBefore > now)
            found.push_back(i);
    return found;
}

} // namespace nimbra::distribution
