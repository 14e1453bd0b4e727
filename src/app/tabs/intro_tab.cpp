#include "intro_tab.h"

#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace nimbra::app {

IntroTab::IntroTab(QWidget* parent) : QWidget(parent)
{
    auto* heading = new QLabel(QStringLiteral("О программе \"Nimbra\""), this);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);

    auto* text = new QTextBrowser(this);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setPlainText(QStringLiteral(
        "Программа автоматически рассылает прогнозы погоды по факсу.\n\n"
        "Каждый день прогноз загружается с сайта погоды по адресу, указанному в параметрах, "
        "вместе с курсами валют Центрального банка, преобразуется в формат факса и отправляется "
        "по списку пользователей. Каждый звонок записывается в журнал звонков, неудачные звонки "
        "повторяются, а в конце рассылки составляется отчёт.\n\n"
        "Mail Robot позволяет следить за работой программы и управлять списком пользователей "
        "по электронной почте."));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(heading);
    layout->addWidget(text, 1);
}

} // namespace nimbra::app
