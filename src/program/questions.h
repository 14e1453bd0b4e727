// The program's yes/no questions: each has a time limit and a default answer,
// so an unattended run goes through all of them by itself.
#pragma once

#include <string>

namespace nimbra::program {

enum class Answer { No, Yes };

struct TimedQuestion {
    std::string text;
    int seconds = 5;
    Answer defaultAnswer = Answer::Yes;
};

namespace questions {

// Start/stop button: start the run?
inline const TimedQuestion StartInformer{"Запустить информер?", 5, Answer::Yes};
// Parsing failed: start the run again?
inline const TimedQuestion RestartAfterParseError{"Ошибка при парсинге (детально- см.лог). Перезапустить?", 60,
                                                  Answer::Yes};
// /GETHTML: the page is saved, close the program?
inline const TimedQuestion QuitAfterGetHtml{"HTML файл с прогнозом загружен. Завершить работу?", 15, Answer::Yes};
// The fax page is ready: distribute it? (The second letter is a Latin "a", as
// the operators have always seen it.)
inline const TimedQuestion StartDistribution{"З" "a" "пустить рассылку факсов?", 5, Answer::Yes};
// Print the prepared fax page?
inline const TimedQuestion PrintFax{"Распечатать подготовленный факс?", 5, Answer::Yes};
// A call was cancelled: stop the distribution?
inline const TimedQuestion StopDistribution{"Остановить рассылку факсов?", 10, Answer::No};
// Print the daily report?
inline const TimedQuestion PrintReport{"Распечатать отчёт", 5, Answer::Yes};
// End of the distribution: run a mail session?
inline const TimedQuestion RunMailRobot{"Запустить Mail Robot?", 10, Answer::Yes};
// End of an autorun distribution: close the program?
inline const TimedQuestion CloseInformer{"Закрыть информер?", 60, Answer::Yes};
// Mail session asked for while the mail robot is off: switch it on?
inline const TimedQuestion EnableMailRobot{"Mail Robot неактивен. Включить опцию?", 10, Answer::No};
// The mail session failed: run it again?
inline const TimedQuestion RestartMailRobot{"Ошибки при работе с почтой. Перезапустить MailRobot?", 300, Answer::Yes};
// Emergency search found nothing (the answer is ignored).
inline const TimedQuestion NoSavedForecast{"Нет прогноза на сегодня в сохранённых файлах. (любая кнопка- выход)", 5,
                                           Answer::Yes};

// Every eleventh start: parse today's saved forecast page instead?
TimedQuestion loadSavedForecast(const std::string& fileName);
// Emergency search found today's saved page: parse it?
TimedQuestion emergencySavedForecast(const std::string& fileName);
// A busy number: wait before the next attempt (either answer ends the wait).
TimedQuestion busyRetry(int nextAttempt, int busyWaitSeconds);

} // namespace questions

} // namespace nimbra::program
