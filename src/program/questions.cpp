#include "questions.h"

namespace nimbra::program::questions {

TimedQuestion loadSavedForecast(const std::string& fileName)
{
    return {"Прогноз на сегодня был сохранён в \"" + fileName + "\". Загрузить?", 60, Answer::Yes};
}

TimedQuestion emergencySavedForecast(const std::string& fileName)
{
    return {"Прогноз на сегодня есть в \"" + fileName + "\". Загрузить?", 5, Answer::Yes};
}

TimedQuestion busyRetry(int nextAttempt, int busyWaitSeconds)
{
    return {"Номер занят, ожидание попытки № " + std::to_string(nextAttempt) + " (любая кнопка- прекратить ожидание)",
            busyWaitSeconds, Answer::Yes};
}

} // namespace nimbra::program::questions
