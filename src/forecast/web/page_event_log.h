// Writes a page view's events to the operator log, one line per event.
#pragma once

namespace nimbra {
class LogSink;
}

namespace nimbra::forecast {

class PageView;

// The lines live as long as the view; the log must outlive it.
void logPageEvents(PageView& view, LogSink& log);

} // namespace nimbra::forecast
