#include "page_event_log.h"

#include "common/log_sink.h"
#include "forecast/page_events.h"
#include "page_view.h"

namespace nimbra::forecast {

void logPageEvents(PageView& view, LogSink& log)
{
    const std::string name = view.name().toStdString();
    QObject::connect(&view, &PageView::beforeNavigate, &view, [&log, name](const QString& address, const QString& frame) {
        log.writeLog(beforeNavigateLine(name, address.toStdString(), frame.toStdString()));
    });
    QObject::connect(&view, &PageView::navigateComplete, &view, [&log, name](const QString& address) {
        log.writeLog(navigateCompleteLine(name, address.toStdString()));
    });
    QObject::connect(&view, &PageView::documentComplete, &view, [&log, name](const QString& address) {
        log.writeLog(documentCompleteLine(name, address.toStdString()));
    });
    QObject::connect(&view, &PageView::loadFailed, &view, [&log, name](const QString&, const QString& error) {
        log.writeLog(loadFailedLine(name, error.toStdString()));
    });
}

} // namespace nimbra::forecast
