#include "help_text.h"

namespace nimbra::program {

const std::vector<std::string>& commandHelpLines()
{
    static const std::vector<std::string> lines{
        "   Параметры командной строки:",
        "/AUTORUN   - автозапуск вне зависимости от значения указанного ключа",
        "/GETHTML   - только скачать прогноз погоды и записать в HTML файл",
        "/MAILROBOT - только запуск MailRobot",
        "",
        "   Команды MailRobot:",
        "HELP - отображение настоящего списка команд",
        "INIF - отправить .ini файл",
        "USERLIST - отправить UserList.dbf",
        "CALLLIST - отправить CallList.dbf",
        "ADDNUM xx-xx-xx - добавить номер",
        "CHNUM xx-xx-xx yy-yy-yy - изменить номер",
        "NAME xx-xx-xx AbonentName - изменить имя (название) абонента",
        "FREETO xx-xx-xx dd.mm.yyyy - установить дату бесплатного пользования (до)",
        "-FREETO xx-xx-xx - снять дату бесплатного пользования",
        "HIDETEL xx-xx-xx - скрывать телефон в факсе",
        "-HIDETEL xx-xx-xx - не скрывать телефон в факсе",
        "WORKDAYS xx-xx-xx 1234567 - установить дни отсылки (рабочие дни) по дням недели",
        "ACTIVE xx-xx-xx - поставить указанному номеру active в True",
        "-ACTIVE xx-xx-xx - поставить указанному номеру active в False",
    };
    return lines;
}

} // namespace nimbra::program
