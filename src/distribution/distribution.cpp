#include "distribution.h"

#include "call_outcome.h"
#include "common/day_numbers.h"
#include "common/file_stamp.h"
#include "data/call_log.h"
#include "data/table_view.h"
#include "eligibility.h"
#include "faxpage/grey_jpeg.h"
#include "faxpage/half_size_copy.h"
#include "faxpage/page_conversion.h"
#include "faxpage/subscriber_page.h"
#include "faxsend/com_port.h"
#include "faxsend/send_fax.h"
#include "modem_reset.h"
#include "program/program_folder.h"
#include "program/questions.h"
#include "program/run_state.h"
#include "program/settings.h"
#include "program/shell.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace nimbra::distribution {

namespace {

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

} // namespace

Distribution::Distribution(Parts parts, Hooks hooks) : p_(parts), hooks_(std::move(hooks)) {}

void Distribution::configureSendFax()
{
    fax::SendFax& fax = p_.sendFax;
    fax.FaxClass = fax::fcClass1;
    fax.SetComPort(&p_.port);
    fax.DialAttempts = 1;   // every redial is the distribution's own
    fax.DialRetryWait = 20;
    fax.MaxSendCount = 500;
    fax.FaxFileExt = "$$$";
    fax.SetFaxFile(p_.shell.folder().faxFile().filename().string()); // the program folder is the working folder
    p_.port.ProcessMessages = [this] { p_.shell.processPendingEvents(); };
}

void Distribution::StartDistribution()
{
    program::Shell& shell = p_.shell;
    data::TableView& users = p_.subscribers;
    if (users.rowCount() == 0) {
        hooks_.finishDistribution();
        return;
    }
    shell.writeLog("Запущена отправка факсов");
    shell.setStage("Отправка факсов");
    shell.setProgress(0, users.rowCount());
    shell.showTab(program::BottomTab::Users);
    hooks_.setSubscriberGridEnabled(false);
    users.first();

    ProcessCurrent();

    if (!shell.runState().SendStarted)
        hooks_.finishDistribution();
}

bool Distribution::NeedsResend(const std::string& phone)
{
    const bool needs = distribution::NeedsResend(p_.subscribers.database(), phone);
    p_.shell.processPendingEvents();
    return needs;
}

bool Distribution::eligible()
{
    const data::TableView& users = p_.subscribers;
    const program::RunState& state = p_.shell.runState();
    if (users.value("Active").toInt() == 0)
        return false;
    if (!worksOnDay(users.value("WorkDays").toText(), state.DayNumber))
        return false;
    return !state.RepeatMode || NeedsResend(users.value("Phone").toText());
}

void Distribution::ProcessCurrent()
{
    if (p_.shell.closing())
        return; // the program is ending: no new call
    data::TableView& users = p_.subscribers;
    while (!users.eof() && users.position() >= 0) {
        if (eligible()) {
            startCall();
            return;
        }
        // Passed over: in the main pass the call log says why.
        if (!p_.shell.runState().RepeatMode) {
            const bool active = users.value("Active").toInt() != 0;
            data::LogSkippedCall(p_.callLog, users,
                                 active ? std::nullopt : std::optional<std::string_view>("inactive"));
        }
        users.next();
    }
}

// The picture of what the subscriber gets, kept beside the tables. It is a
// record only: a picture that cannot be written does not hold up the call.
void Distribution::saveSubscriberPicture(const QImage& page, const std::string& phone)
{
    const auto file = p_.shell.folder().file(fileStamp() + " (" + phoneForFileName(phone) + ") Fax.jpg");
    try {
        faxpage::saveGreyJpeg(faxpage::halfSizeCopy(page), file, 90);
    } catch (const std::exception& e) {
        p_.shell.writeLog(e.what());
    }
}

QImage Distribution::subscriberPage(const QImage& prepared)
{
    const data::TableView& users = p_.subscribers;
    faxpage::SubscriberVariant variant;
    variant.valuta = users.value("Valuta").toInt() != 0;
    variant.hideTel = users.value("HideTel").toInt() != 0;
    const data::Value& freeTo = users.value("FreeTo");
    if (!freeTo.isNull())
        variant.freeTo = static_cast<int>(freeTo.toInt());
    return faxpage::subscriberPage(prepared, variant, p_.shell.settings().misc.Phones, dayNumber(nimbra::now()));
}

void Distribution::startCall()
{
    program::Shell& shell = p_.shell;
    program::RunState& state = shell.runState();
    const program::Settings& settings = shell.settings();
    data::TableView& users = p_.subscribers;
    fax::SendFax& fax = p_.sendFax;

    p_.port.SetComNumber(static_cast<unsigned>(settings.main.ComPort));
    p_.port.SetComDevice(settings.main.ComDevice);
    fax.DialWait = static_cast<unsigned>(settings.main.DialWait);
    fax.SetStationID(settings.misc.StationID);
    fax.DesiredECM = settings.misc.Ecm;
    fax.SetPageHeader(settings.misc.HeaderLine);
    fax.SetModemInit(modemInitString(state.SendAttempts, settings.misc.ModemSoundOff, settings.main.DialWait));

    std::this_thread::sleep_for(pauseBeforeCall_); // the modem settles after the last call

    shell.setProgress(users.position() + 1, users.rowCount());
    shell.processPendingEvents();

    const QImage prepared = hooks_.preparedPage();
    if (prepared.isNull())
        throw std::runtime_error("Нет подготовленного факса: рассылка остановлена");
    const QImage page = subscriberPage(prepared);
    shell.processPendingEvents();

    const std::string phone = users.value("Phone").toText();
    if (settings.misc.SaveFax)
        saveSubscriberPicture(page, phone);

    faxpage::convertPageToFile(page, shell.folder().faxFile(), [&shell] { shell.processPendingEvents(); });
    if (shell.closing()) {
        // The window closed while the page was made: the close has already
        // cleared the fax file away, and no call starts after it.
        std::error_code ignored;
        std::filesystem::remove(shell.folder().faxFile(), ignored);
        return;
    }

    fax.PhoneNumber = phone;
    shell.writeLog("Отправка факса по номеру " + phone);
    state.SendStarted = true;
    fax.BeginTransmit();
}

void Distribution::OnFaxFinish(int code)
{
    program::Shell& shell = p_.shell;
    program::RunState& state = shell.runState();
    data::TableView& users = p_.subscribers;

    const CallOutcome outcome = classifyCall(code);
    state.StopRequested = outcome.cancelled;

    // The row before anything that waits or may fail, so that every call is
    // logged whatever happens next.
    if (!outcome.success)
        shell.writeLog("Сообщение об ошибке: " + outcome.text);
    data::appendCallRow(p_.callLog, users.value("Phone").toText(), outcome.success,
                        outcome.success ? std::string() : outcome.text);

    if (!outcome.success && !state.StopRequested) {
        state.SendAttempts += 1;
        shell.writeLog("Попытка отправки №" + std::to_string(state.SendAttempts) + " завершена неудачно");
    }
    if (!outcome.success && !state.StopRequested && !outcome.busy)
        ModemReset(p_.port, shell);
    if (outcome.busy && state.SendAttempts < kMaxAttempts)
        shell.AskTimed(program::questions::busyRetry(state.SendAttempts + 1, shell.settings().main.BusyWait));
    if (state.StopRequested) {
        if (shell.AskTimed(program::questions::StopDistribution) == program::Answer::No)
            state.StopRequested = false;
        else
            shell.writeLog("Рассылка остановлена");
    }

    if ((!state.StopRequested && state.SendAttempts >= kMaxAttempts) || outcome.noAnswer || outcome.success) {
        state.SendAttempts = 0;
        users.next();
    }
    if (shell.closing())
        return; // the call is logged; nothing more starts while the program ends
    if (!users.eof() && !state.StopRequested)
        ProcessCurrent();
    if (users.eof() || state.StopRequested)
        hooks_.finishDistribution();
}

} // namespace nimbra::distribution
