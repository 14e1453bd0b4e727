// Listeners of a data object that a tab shows: the object calls notifyChanged()
// after a change and every view on it refreshes. Copies of an object do not
// take its listeners along.
#pragma once

#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace nimbra::forecast {

class Observable {
public:
    using Listener = std::function<void()>;

    Observable() = default;
    Observable(const Observable&) {}
    Observable& operator=(const Observable&) { return *this; }

    // Returns an id for removeListener().
    int addListener(Listener listener)
    {
        listeners_.emplace_back(nextId_, std::move(listener));
        return nextId_++;
    }
    void removeListener(int id)
    {
        std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
    }
    void notifyChanged() const
    {
        for (const auto& [id, listener] : listeners_)
            listener();
    }

protected:
    ~Observable() = default;

private:
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
};

// A text shown in a label (the forecast heading).
class ObservedText : public Observable {
public:
    const std::string& text() const { return text_; }
    void set(std::string text)
    {
        text_ = std::move(text);
        notifyChanged();
    }

private:
    std::string text_;
};

} // namespace nimbra::forecast
