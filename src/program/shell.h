// The shell as the rest of the program sees it: the one narrow interface
// through which the run sequence, the distribution, the mail robot and the
// other stages talk to the operator. The main window implements it; tests
// implement it with a script of answers.
#pragma once

#include "common/log_sink.h"
#include "program/questions.h"

#include <string_view>

namespace nimbra::program {

struct Settings;
struct RunState;
class ProgramFolder;

// The tabs of the bottom half, in their order on the window.
enum class BottomTab {
    Intro,        // "Введение"
    Settings,     // "Параметры"
    Forecast,     // "Прогноз"
    Currency,     // "Курс валют"
    CurrencyLog,  // "Журнал валют"
    Users,        // "Пользователи"
    Towns,        // "Города"
    CallLog,      // "Журнал звонков"
    Report,       // "Отчет"
    MailRobot,    // "MailRobot"
    Commands,     // "Команды и ком.строка"
    Log,          // "Лог работы"
    InfoLines,    // "Инфо Линии"
};

// The tabs of the top half: the two page views.
enum class TopTab {
    Weather,      // "Погода"
    CurrencyPage, // "Курсы валют"
};

// Items of the stage checklist, each ticked when its stage has ended.
enum class StageItem {
    InternetUp,      // "Выход в интернет"
    Download,        // "Загрузка прогноза"
    InternetDown,    // "Отключение интернета"
    ParseForecast,   // "Парсинг прогноза"
    PrepareForecast, // "Подготовка прогноза"
    PrepareFax,      // "Подготовка факса"
    SendFaxes,       // "Отправка факсов"
};
inline constexpr int kStageItemCount = 7;
const char* stageItemText(StageItem item);

class Shell : public LogSink {
public:
    // The timed yes/no question: blocks until answered or timed out while the
    // user interface keeps handling events (timers, pages, the modem).
    virtual Answer AskTimed(const TimedQuestion& question) = 0;

    // The stage label under the progress bar.
    virtual void setStage(std::string_view text) = 0;
    // Ticks (or clears) one item of the stage checklist.
    virtual void tickStage(StageItem item, bool ticked = true) = 0;
    // The progress bar of the stage panel (the distribution counts subscribers).
    virtual void setProgress(int position, int maximum) = 0;
    // The status line of the "MailRobot" tab.
    virtual void setMailStatus(std::string_view text) = 0;
    // Lets pending window events run (long steps call it between their parts).
    virtual void processPendingEvents() = 0;
    virtual void showTab(BottomTab tab) = 0;
    virtual void showTab(TopTab tab) = 0;

    // The live configuration; after changing it from code call settingsChanged()
    // so that the controls show the new values.
    virtual Settings& settings() = 0;
    virtual void settingsChanged() = 0;
    virtual RunState& runState() = 0;
    virtual const ProgramFolder& folder() const = 0;

    // True once the window's close has begun (the operator's "Выход", a
    // signal, an autorun's end): questions then answer by their defaults at
    // once, and the stages start nothing new.
    virtual bool closing() const { return false; }
};

} // namespace nimbra::program
