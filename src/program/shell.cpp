#include "shell.h"

namespace nimbra::program {

const char* stageItemText(StageItem item)
{
    static constexpr const char* texts[kStageItemCount] = {
        "Выход в интернет",  "Загрузка прогноза",   "Отключение интернета", "Парсинг прогноза",
        "Подготовка прогноза", "Подготовка факса", "Отправка факсов",
    };
    return texts[static_cast<int>(item)];
}

} // namespace nimbra::program
