#include "distribution.h"

#include "call_outcome.h"
#include "common/day_numbers.h"
#include "common/fax_error.h"
#include "common/file_stamp.h"
#include "common/phone_number.h"
#include "data/call_log.h"
#include "data/database.h"
#include "data/table_view.h"
#include "data/tables.h"
#include "eligibility.h"
#include "faxpage/grey_jpeg.h"
#include "faxpage/half_size_copy.h"
#include "faxpage/page_conversion.h"
#include "faxpage/subscriber_page.h"
#include "faxsend/dispatch_events.h"
#include "line_list.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <filesystem>
#include <stdexcept>

namespace nimbra::distribution {

namespace {

using Clock = CallQueue::Clock;

constexpr const char* kSubscriberColumns = "Phone, Active, WorkDays, Valuta, FreeTo, HideTel";

// A phone number as part of a file name: path separators and control
// characters cannot come from the table into the name.
std::string phoneForFileName(const std::string& phone)
{
    std::string safe = phone;
    for (char& c : safe)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return safe;
}

// A subscriber from the values of his row, by column name.
template <typename ValueOf>
Subscriber subscriberFrom(ValueOf value)
{
    Subscriber s;
    s.phone = value("Phone").toText();
    s.active = value("Active").toInt() != 0;
    s.workDays = value("WorkDays").toText();
    s.valuta = value("Valuta").toInt() != 0;
    s.hideTel = value("HideTel").toInt() != 0;
    const data::Value& freeTo = value("FreeTo");
    if (!freeTo.isNull())
        s.freeTo = static_cast<int>(freeTo.toInt());
    return s;
}

} // namespace

Distribution::Distribution(Parts parts, Hooks hooks) : p_(parts), hooks_(std::move(hooks))
{
    wakeUp_.setSingleShot(true);
    wakeUp_.setTimerType(Qt::PreciseTimer); // a coarse one may come a little early
    QObject::connect(&wakeUp_, &QTimer::timeout, [this] {
        wakeIdleLines();
        checkPassEnd();
        changed();
    });
    countdown_.setInterval(1000);
    QObject::connect(&countdown_, &QTimer::timeout, [this] {
        if (queue_.waiting(Clock::now()).empty())
            countdown_.stop();
        changed();
    });
}

Distribution::~Distribution()
{
    // The lines go after this: whatever they still report reaches no window.
    hooks_ = {};
}

// ---------------------------------------------------------------- passes

std::vector<Subscriber> Distribution::allSubscribers()
{
    // The whole table, whatever the grid's search shows.
    const data::QueryResult rows = p_.subscribers.database().query(
        std::string("select ") + kSubscriberColumns + " from " + data::kSubscriberView.table + " order by "
        + data::kSubscriberView.orderBy);
    std::vector<Subscriber> subscribers;
    for (std::size_t r = 0; r < rows.rows.size(); ++r)
        subscribers.push_back(subscriberFrom([&](const char* column) -> const data::Value& {
            return rows.value(r, column);
        }));
    return subscribers;
}

std::vector<Subscriber> Distribution::subscribersFromCursor()
{
    const data::TableView& users = p_.subscribers;
    std::vector<Subscriber> subscribers;
    if (users.eof() || users.position() < 0)
        return subscribers;
    for (int r = users.position(); r < users.rowCount(); ++r) {
        std::vector<data::Value> kept; // the values outlive each lookup
        subscribers.push_back(subscriberFrom([&](const char* column) -> const data::Value& {
            kept.push_back(users.at(r, column));
            return kept.back();
        }));
    }
    return subscribers;
}

void Distribution::StartDistribution()
{
    program::Shell& shell = p_.shell;
    if (running_) {
        shell.writeLog("Рассылка уже идёт");
        return;
    }
    if (shell.closing())
        return;
    std::vector<Subscriber> subscribers = allSubscribers();
    if (subscribers.empty()) {
        hooks_.finishDistribution();
        return;
    }
    shell.writeLog("Запущена отправка факсов");
    shell.setStage("Отправка факсов");
    shell.showTab(program::BottomTab::Users);
    hooks_.setSubscriberGridEnabled(false);
    beginPass(std::move(subscribers), true);
}

void Distribution::ProcessCurrent()
{
    if (running_) {
        p_.shell.writeLog("Рассылка уже идёт");
        return;
    }
    if (p_.shell.closing())
        return;
    beginPass(subscribersFromCursor(), false);
}

void Distribution::beginPass(std::vector<Subscriber> subscribers, bool finishWhenNothingCalled)
{
    program::RunState& state = p_.shell.runState();
    state.SendStarted = false;
    state.SendAttempts = 0;
    state.StopRequested = false;
    queue_ = CallQueue(std::move(subscribers));
    repeatPass_ = state.RepeatMode;
    running_ = true;
    finishWhenNothingCalled_ = finishWhenNothingCalled;
    callStarted_ = false;
    stopConfirmed_ = false;
    questionsHolding_ = 0;
    prepareLines();
    showProgress();
    wakeIdleLines();
    checkPassEnd();
    changed();
}

// The lines of the settings; those of the last pass stay when the settings
// name the same ones (their ports stay open between the passes of a day).
void Distribution::prepareLines()
{
    const std::vector<std::string> wanted = lineSettings(p_.shell.settings(), p_.shell);
    bool same = wanted.size() == lines_.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i)
        same = lines_[i]->line->setting() == wanted[i];
    if (same) {
        for (auto& line : lines_) {
            line->phase = Phase::Idle; // a broken one is tried again in the new pass
            line->entry.reset();
            line->note.clear();
        }
        return;
    }
    lines_.clear();
    startsWaiting_.clear();
    const auto& sip = p_.shell.settings().sip;
    const LineServices services{p_.executor, p_.shell, p_.shell.folder().file("NMFaxLog.txt"),
                                [this] { p_.shell.processPendingEvents(); },
                                {sip.User, sip.DisplayName, sip.Password, sip.LocalPort, sip.MediaPorts}};
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        auto line = std::make_unique<Line>();
        line->line = makeFaxLine(wanted[i], services);
        line->line->OnFinish = [this, i](int code) { guarded(i, [&] { callFinished(i, code); }); };
        line->line->OnStatus = [this] { changed(); };
        line->pause.setSingleShot(true);
        QObject::connect(&line->pause, &QTimer::timeout, [this, i] { guarded(i, [&] { startCall(i); }); });
        lines_.push_back(std::move(line));
    }
    if (wanted.size() > 1)
        p_.shell.writeLog("Линий факса: " + std::to_string(wanted.size()));
}

bool Distribution::mayStartCalls() const
{
    return running_ && !stopConfirmed_ && questionsHolding_ == 0 && !p_.shell.closing();
}

void Distribution::wakeIdleLines()
{
    for (std::size_t i = 0; i < lines_.size(); ++i)
        dispatch(i);
    // The next busy number's time, if it waits.
    wakeUp_.stop();
    if (!running_)
        return;
    if (const auto next = queue_.nextWakeUp(Clock::now())) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        wakeUp_.start(static_cast<int>(std::max<long long>(wait.count(), 0)) + 1);
        if (!countdown_.isActive())
            countdown_.start();
    }
}

// An idle line takes the next subscriber and begins its pause before the call.
void Distribution::dispatch(std::size_t line)
{
    Line& l = *lines_[line];
    if (l.phase != Phase::Idle || !mayStartCalls())
        return;
    const auto entry = nextSubscriber();
    if (!entry)
        return;
    l.entry = entry;
    l.phase = Phase::Pausing;
    l.pause.start(pauseBeforeCall_);
    changed();
}

std::optional<std::size_t> Distribution::nextSubscriber()
{
    const Clock::time_point now = Clock::now();
    if (const auto due = queue_.takeDue(now))
        return due;
    while (const auto unseen = queue_.nextUnseen()) {
        if (!eligible(*unseen)) {
            queue_.finish(*unseen);
            showProgress();
            continue;
        }
        queue_.makeDue(*unseen);
        if (const auto due = queue_.takeDue(now))
            return due;
    }
    return std::nullopt;
}

bool Distribution::NeedsResend(const std::string& phone)
{
    return distribution::NeedsResend(p_.subscribers.database(), phone);
}

// Whether the walk's subscriber gets a fax in this pass; in the main pass a
// call log row says why one does not.
bool Distribution::eligible(std::size_t entry)
{
    const Subscriber& s = queue_.entry(entry).subscriber;
    program::Shell& shell = p_.shell;
    if (!s.active) {
        if (!repeatPass_)
            logCall(s.phone, false, "skipped (inactive)");
        return false;
    }
    if (!worksOnDay(s.workDays, shell.runState().DayNumber)) {
        if (!repeatPass_)
            logCall(s.phone, false, "skipped");
        return false;
    }
    if (!isDiallablePhone(s.phone)) {
        if (!repeatPass_)
            logCall(s.phone, false, "skipped (bad phone number)");
        shell.writeLog("Номер \"" + s.phone + "\" не набирается: в нём есть знаки, которых нет в телефонном номере");
        return false;
    }
    // An unattended run's main pass too: a morning started again (after a
    // crash or a power cut) faxes nobody twice. A run the operator starts by
    // hand sends the day's page to everyone, as it always has.
    if ((repeatPass_ || shell.runState().Unattended) && !NeedsResend(s.phone)) {
        if (!repeatPass_)
            shell.writeLog("Факс по номеру " + s.phone + " сегодня уже отправлен");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- a call

void Distribution::startCall(std::size_t line)
{
    Line& l = *lines_[line];
    if (l.phase != Phase::Pausing || !l.entry)
        return;
    // One call starts at a time: its page is made and its modem readied
    // while the window's events run, and another line's start waits for its
    // turn rather than making a page of its own meanwhile (memory stays flat
    // in the number of lines).
    if (starting_) {
        startsWaiting_.push_back(line);
        return;
    }
    starting_ = true;
    struct NextStart {
        Distribution& d;
        ~NextStart() { d.startNextWaiting(); }
    } nextStart{*this};
    const std::size_t entry = *l.entry;
    if (!mayStartCalls()) {
        queue_.release(entry, {});
        leaveLine(line);
        checkPassEnd();
        return;
    }
    program::Shell& shell = p_.shell;
    program::RunState& state = shell.runState();
    const program::Settings& settings = shell.settings();
    const Subscriber subscriber = queue_.entry(entry).subscriber;
    const int attempts = queue_.entry(entry).attempts;
    const std::filesystem::path faxFile = shell.folder().lineFaxFile(int(line) + 1, lineCount());

    l.phase = Phase::Preparing;
    changed();
    try {
        makeFaxFile(faxFile, subscriber);
    } catch (const std::exception& e) {
        queue_.release(entry, {});
        leaveLine(line);
        stopOnError(e.what());
        return;
    }
    if (shell.closing() || stopConfirmed_) {
        // The window closed (and cleared the fax files away), or the
        // distribution stopped, while the page was made: no call starts.
        if (shell.closing()) {
            std::error_code ignored;
            std::filesystem::remove(faxFile, ignored);
        }
        queue_.release(entry, {});
        leaveLine(line);
        checkPassEnd();
        return;
    }

    CallRequest call;
    call.phone = subscriber.phone;
    call.faxFile = faxFile.filename().string(); // the program folder is the working folder
    call.modemInit = modemInitString(attempts, settings.misc.ModemSoundOff, settings.main.DialWait);
    call.stationId = settings.misc.StationID;
    call.dialWaitSeconds = settings.main.DialWait;
    call.errorCorrection = settings.misc.Ecm;
    call.headerLine = settings.misc.HeaderLine;

    shell.writeLog("Отправка факса по номеру " + subscriber.phone);
    state.SendStarted = true;
    state.SendAttempts = attempts;
    callStarted_ = true;
    l.phase = Phase::Calling;
    if (hooks_.showSubscriber)
        hooks_.showSubscriber(subscriber.phone);
    changed();
    try {
        l.line->startCall(call);
    } catch (const fax::FaxError& e) {
        lineBroken(line, e.code(), e.what());
    }
}

void Distribution::startNextWaiting()
{
    starting_ = false;
    while (!startsWaiting_.empty()) {
        Line& next = *lines_[startsWaiting_.front()];
        startsWaiting_.pop_front();
        if (next.phase == Phase::Pausing && !next.pause.isActive()) {
            next.pause.start(0);
            return;
        }
    }
}

// The subscriber's own variant of the prepared page, in the line's fax file.
void Distribution::makeFaxFile(const std::filesystem::path& faxFile, const Subscriber& s)
{
    program::Shell& shell = p_.shell;
    const QImage prepared = hooks_.preparedPage();
    if (prepared.isNull())
        throw std::runtime_error("Нет подготовленного факса: рассылка остановлена");
    faxpage::SubscriberVariant variant;
    variant.valuta = s.valuta;
    variant.hideTel = s.hideTel;
    variant.freeTo = s.freeTo;
    const QImage page = faxpage::subscriberPage(prepared, variant, shell.settings().misc.Phones, dayNumber(nimbra::now()));
    shell.processPendingEvents();

    if (shell.settings().misc.SaveFax) {
        // A record only: a picture that cannot be written does not hold up the call.
        const auto file = shell.folder().file(fileStamp() + " (" + phoneForFileName(s.phone) + ") Fax.jpg");
        try {
            faxpage::saveGreyJpeg(faxpage::halfSizeCopy(page), file, 90);
        } catch (const std::exception& e) {
            shell.writeLog(e.what());
        }
    }
    faxpage::convertPageToFile(page, faxFile, [&shell] { shell.processPendingEvents(); });
}

void Distribution::callFinished(std::size_t line, int code)
{
    Line& l = *lines_[line];
    if (l.phase != Phase::Calling || !l.entry)
        return;
    const CallOutcome o = classifyCall(code);
    if (o.lineFailure) {
        lineBroken(line, code, fax::ErrorText(code));
        return;
    }
    program::Shell& shell = p_.shell;
    program::RunState& state = shell.runState();
    const std::size_t entry = *l.entry;
    CallQueue::Entry& e = queue_.entry(entry);

    // The row before anything that waits or may fail, so that every call is
    // logged whatever happens next.
    if (!o.success)
        shell.writeLog("Сообщение об ошибке: " + o.text);
    logCall(e.subscriber.phone, o.success, o.success ? std::string() : o.text);

    if (!o.success && !o.cancelled) {
        e.attempts += 1;
        state.SendAttempts = e.attempts;
        shell.writeLog("Попытка отправки №" + std::to_string(e.attempts) + " завершена неудачно");
    }
    if (shell.closing() || (o.cancelled && stopConfirmed_)) {
        // The program ends, or this call was stopped with all the others:
        // the call is logged, and nothing more starts.
        queue_.release(entry, {});
        leaveLine(line);
        checkPassEnd();
        return;
    }
    if (!o.success && !o.cancelled && !o.busy) {
        l.phase = Phase::Resetting;
        changed();
        l.line->recover([this, line, o] { guarded(line, [&] { afterRecovery(line, o); }); });
        return;
    }
    afterRecovery(line, o);
}

// The rest of a call's end, once the modem is back: the busy wait, the stop
// question after a cancel, and whether the subscriber is called again.
void Distribution::afterRecovery(std::size_t line, const CallOutcome& o)
{
    Line& l = *lines_[line];
    if (!l.entry)
        return;
    program::Shell& shell = p_.shell;
    program::RunState& state = shell.runState();
    const std::size_t entry = *l.entry;
    CallQueue::Entry& e = queue_.entry(entry);

    Clock::time_point notBefore{};
    const int busyWait = shell.settings().main.BusyWait;
    if (o.busy && e.attempts < kMaxAttempts && !shell.closing()) {
        if (lines_.size() == 1) {
            // One line: the timed question is the wait (either button ends it).
            const program::TimedQuestion question = program::questions::busyRetry(e.attempts + 1, busyWait);
            l.phase = Phase::Asking;
            l.note = question.text;
            changed();
            shell.AskTimed(question);
        } else {
            // Several: the other lines go on meanwhile; the status window shows the wait.
            notBefore = Clock::now() + std::chrono::seconds(busyWait);
        }
    }
    bool stop = false;
    if (o.cancelled) {
        if (!stopConfirmed_) {
            l.phase = Phase::Asking;
            l.note = program::questions::StopDistribution.text;
            ++questionsHolding_; // no line starts a call until it is answered
            state.StopRequested = true;
            changed();
            const program::Answer answer = shell.AskTimed(program::questions::StopDistribution);
            --questionsHolding_;
            if (answer == program::Answer::No && !stopConfirmed_) {
                state.StopRequested = false;
            } else if (!stopConfirmed_) {
                shell.writeLog("Рассылка остановлена");
                stopAll();
            }
        }
        stop = stopConfirmed_;
    }

    if ((!stop && e.attempts >= kMaxAttempts) || o.noAnswer || o.success) {
        queue_.finish(entry);
        state.SendAttempts = 0;
        showProgress();
    } else {
        queue_.release(entry, notBefore);
    }
    leaveLine(line);
    if (shell.closing())
        return; // nothing more starts while the program ends
    wakeIdleLines();
    checkPassEnd();
    changed();
}

// A line whose device cannot be opened or has failed: the call is logged with
// its error, the subscriber goes back to the queue for another line (this was
// not his attempt), and the line rests until the next pass.
void Distribution::lineBroken(std::size_t line, int code, const std::string& detail)
{
    Line& l = *lines_[line];
    const std::size_t entry = *l.entry;
    const std::string text = firstCharacters(fax::ErrorText(code), kErrorTextLength);
    p_.shell.writeLog("Сообщение об ошибке: " + text);
    logCall(queue_.entry(entry).subscriber.phone, false, text);
    const std::string broken = "Линия " + lineName(line) + " не работает: " + detail;
    program::RunState& state = p_.shell.runState();
    if (state.Unattended) {
        state.DayFailed = true; // the morning did not go as it should: the exit status says so
        p_.shell.writeLog(broken);
    } else if (hooks_.reportError) {
        hooks_.reportError(broken); // logged and shown to the operator
    } else {
        p_.shell.writeLog(broken);
    }
    queue_.release(entry, {});
    l.entry.reset();
    l.phase = Phase::Broken;
    l.note = detail;
    l.line->release();
    wakeIdleLines();
    checkPassEnd();
    changed();
}

// The operator confirmed the stop: every call under way ends.
void Distribution::stopAll()
{
    stopConfirmed_ = true;
    p_.shell.runState().StopRequested = true;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& l = *lines_[i];
        if (l.phase == Phase::Pausing) {
            l.pause.stop();
            queue_.release(*l.entry, {});
            leaveLine(i);
        } else if (l.phase == Phase::Calling) {
            l.line->cancel();
        }
    }
}

void Distribution::stopOnError(const std::string& text)
{
    if (hooks_.reportError)
        hooks_.reportError(text);
    if (!stopConfirmed_) {
        p_.shell.writeLog("Рассылка остановлена");
        stopConfirmed_ = true;
        p_.shell.runState().StopRequested = true;
    }
    checkPassEnd();
    changed();
}

void Distribution::guarded(std::size_t line, const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // No call runs on the line any more (it did not start, or it has
        // ended): the line lets go of its subscriber.
        Line& l = *lines_[line];
        if (l.entry)
            queue_.release(*l.entry, {});
        leaveLine(line);
        stopOnError(e.what());
    }
}

void Distribution::leaveLine(std::size_t line)
{
    Line& l = *lines_[line];
    l.entry.reset();
    l.note.clear();
    if (l.phase != Phase::Broken)
        l.phase = Phase::Idle;
}

// When the queue is done (or the distribution stopped, or no line works) and
// every line is idle: the run sequence's end of the pass, once, after the
// current event has returned.
void Distribution::checkPassEnd()
{
    if (!running_)
        return;
    bool anyInService = false;
    for (const auto& l : lines_) {
        if (l->phase != Phase::Idle && l->phase != Phase::Broken)
            return;
        anyInService = anyInService || l->phase == Phase::Idle;
    }
    // Idle lines take whoever is due, so what is left waits for a busy
    // number's time.
    if (!queue_.finished() && anyInService && !stopConfirmed_ && !p_.shell.closing()
        && queue_.nextWakeUp(Clock::now()))
        return;
    running_ = false;
    wakeUp_.stop();
    countdown_.stop();
    program::RunState& state = p_.shell.runState();
    state.StopRequested = stopConfirmed_;
    if (!anyInService && !queue_.finished() && !stopConfirmed_) {
        // Every line failed: a repeat pass now would only fail on them again.
        p_.shell.writeLog("Ни одна линия факса не работает: рассылка остановлена");
        state.StopRequested = true;
    }
    state.SendAttempts = 0;
    changed();
    if (p_.shell.closing())
        return;
    if (!finishWhenNothingCalled_ && !callStarted_) {
        // "Продолжить рассылку" found no one to call: nothing runs, nothing to lock.
        hooks_.setSubscriberGridEnabled(true);
        return;
    }
    QTimer::singleShot(0, &wakeUp_, [this] {
        if (!p_.shell.closing())
            hooks_.finishDistribution();
    });
}

void Distribution::logCall(const std::string& phone, bool success, const std::string& errMsg)
{
    data::appendCallRow(p_.callLog, phone, success, errMsg);
}

void Distribution::showProgress()
{
    p_.shell.setProgress(static_cast<int>(queue_.doneCount()), static_cast<int>(queue_.size()));
}

void Distribution::changed()
{
    if (hooks_.statusChanged)
        hooks_.statusChanged();
}

// ---------------------------------------------------------------- lines

std::string Distribution::lineName(std::size_t line) const
{
    return std::to_string(line + 1) + " (" + lines_[line]->line->setting() + ")";
}

void Distribution::cancelLine(int line)
{
    if (line < 0 || line >= lineCount())
        return;
    Line& l = *lines_[static_cast<std::size_t>(line)];
    if (l.phase == Phase::Calling)
        l.line->cancel();
}

void Distribution::releaseLines()
{
    for (const auto& l : lines_)
        if (l->phase == Phase::Idle || l->phase == Phase::Broken)
            l->line->release();
}

std::vector<fax::FaxLineRow> Distribution::lineRows() const
{
    std::vector<fax::FaxLineRow> rows;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& l = *lines_[i];
        const std::string name = std::to_string(i + 1) + "  " + l.line->setting();
        fax::FaxLineRow row;
        if (l.phase == Phase::Calling && l.line->inCall()) {
            row = fax::callRow(name, l.line->callStatus());
        } else {
            row.line = name;
            if (l.entry)
                row.phone = queue_.entry(*l.entry).subscriber.phone;
            switch (l.phase) {
            case Phase::Idle:
                row.status = running_ ? "Ожидание" : "Свободна";
                break;
            case Phase::Pausing:
            case Phase::Preparing:
                row.status = "Подготовка звонка";
                break;
            case Phase::Calling:
                row.status = "Начало звонка";
                row.cancellable = true;
                break;
            case Phase::Resetting:
                row.status = "Сброс модема";
                break;
            case Phase::Asking:
                row.status = l.note;
                break;
            case Phase::Broken:
                row.status = "Не работает: " + l.note;
                break;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Distribution::waitingRows() const
{
    std::vector<std::string> rows;
    const Clock::time_point now = Clock::now();
    for (const std::size_t i : queue_.waiting(now)) {
        const CallQueue::Entry& e = queue_.entry(i);
        const auto left = std::chrono::ceil<std::chrono::seconds>(e.notBefore - now).count();
        std::string clock = fax::clockText(left);
        clock.erase(0, clock.find_first_not_of(' '));
        rows.push_back(e.subscriber.phone + ": " + "Номер занят, ожидание попытки № " + std::to_string(e.attempts + 1)
                       + " (" + clock + ")");
    }
    return rows;
}

} // namespace nimbra::distribution
