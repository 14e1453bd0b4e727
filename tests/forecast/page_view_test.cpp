// The page views against a loopback HTTP server: events with their addresses,
// redirects, a slow page, stopping, failures, the event log lines.
#include "common/log_sink.h"
#include "forecast/document_text.h"
#include "forecast/web/page_event_log.h"
#include "forecast/web/page_view.h"
#include "test_http_server.h"
#include "test_pages.h"

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::forecast;
using namespace nimbra::forecast::test;

namespace {

// Records a view's events as "event address" lines.
struct EventRecorder {
    // Each of the four signals appends its own line, so a test can compare the whole sequence in
    // the order of emission.
    explicit EventRecorder(PageView& view)
    {
        QObject::connect(&view, &PageView::beforeNavigate, [this](const QString& a) { events << "before " + a; });
        QObject::connect(&view, &PageView::navigateComplete, [this](const QString& a) { events << "navigated " + a; });
        QObject::connect(&view, &PageView::documentComplete, [this](const QString& a) { events << "complete " + a; });
        QObject::connect(&view, &PageView::loadFailed, [this](const QString& a) { events << "failed " + a; });
    }
    // Polls until that exact line is recorded or the time runs out; false means a timeout.
    bool waitFor(const QString& event, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return events.contains(event); }, ms);
    }
    QStringList events;
};

// A 200 reply with a fixture body and no redirect target.
TestHttpServer::Response page(const std::string& fixture)
{
    return {200, "text/html; charset=utf-8", QByteArray::fromStdString(readFixture(fixture)), {}, -1};
}

} // namespace

TEST(PageView, FollowsRedirectsAndReportsEveryAddress)
{
    TestHttpServer server;
    server.route("/towns/26781.htm", page("weather_moscow.htm"));
    // A relative Location, which the view resolves against the server.
    server.route("/old", {302, "text/html", "", "/towns/26781.htm", -1});
    PageView view("WebBrowser1");
    EventRecorder recorder(view);
    MemoryLog log;
    logPageEvents(view, log);

    view.navigate(server.url("/old"));
    ASSERT_TRUE(recorder.waitFor("complete " + server.url("/towns/26781.htm")));
    // beforeNavigate fires for both the old and the new address; navigateComplete and
    // documentComplete fire only for the address where the redirect ends.
    EXPECT_EQ(recorder.events, (QStringList{"before " + server.url("/old"), "before " + server.url("/towns/26781.htm"),
                                            "navigated " + server.url("/towns/26781.htm"),
                                            "complete " + server.url("/towns/26781.htm")}));
    EXPECT_FALSE(view.isLoading());
    // The page is served as UTF-8 while documentText yields Windows-1251, hence the comparison
    // with the saved form of the fixture.
    EXPECT_EQ(documentText(view.currentDocument()), savedFixture("weather_moscow.htm"));

    const std::string old = server.url("/old").toStdString(), target = server.url("/towns/26781.htm").toStdString();
    // Two load lines, one per address, then one line each for navigation and document completion.
    EXPECT_EQ(log.lines().size(), 4u);
    EXPECT_TRUE(log.contains("WebBrowser1: загрузка: " + old));
    EXPECT_TRUE(log.contains("WebBrowser1: загрузка: " + target));
    EXPECT_TRUE(log.contains("WebBrowser1: NavigateComplete2: " + target));
    EXPECT_TRUE(log.contains("WebBrowser1: DocumentComplete: " + target));
}

TEST(PageView, ASlowPageHandsOverWhatHasArrivedAndStops)
{
    TestHttpServer server;
    TestHttpServer::Response slow = page("weather_moscow.htm");
    // The server sends the first 3000 bytes, then holds the rest until releaseHeld.
    slow.holdAfter = 3000;
    server.route("/slow", slow);
    PageView view("WebBrowser1");
    EventRecorder recorder(view);

    view.navigate(server.url("/slow"));
    ASSERT_TRUE(recorder.waitFor("navigated " + server.url("/slow")));
    // The view exposes what has arrived so far while it is still loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.currentDocument().bytes.size() == 3000; }, 5000));
    EXPECT_TRUE(view.isLoading());
    // Stopping takes effect at once, without waiting for the server.
    view.stopLoading();
    EXPECT_FALSE(view.isLoading());
    // The rest is let go only after the stop; the short wait gives it time to arrive, and the
    // checks show it neither reaches the document nor raises documentComplete.
    server.releaseHeld();
    QTest::qWait(100);
    EXPECT_EQ(view.currentDocument().bytes, readFixture("weather_moscow.htm").substr(0, 3000));
    EXPECT_FALSE(recorder.events.contains("complete " + server.url("/slow")));
}

TEST(PageView, FailuresLeaveAnErrorPageOrTheServersOwn)
{
    TestHttpServer server;
    server.route("/gone", {404, "text/html; charset=utf-8", "<html>Нет такой страницы</html>", {}, -1});
    // Listening on port 0 picks a free port; closing it again leaves an address that refuses
    // connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused = QString("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    PageView view("WebBrowser2");
    EventRecorder recorder(view);
    MemoryLog log;
    logPageEvents(view, log);
    view.navigate(refused);
    // A failed load still ends in documentComplete, after loadFailed, with a generated error page
    // as the document.
    ASSERT_TRUE(recorder.waitFor("complete " + refused));
    EXPECT_TRUE(recorder.events.contains("failed " + refused));
    // The error page is Windows-1251 text, converted back so it can be searched as UTF-8.
    const std::string text = cp1251ToUtf8(documentText(view.currentDocument()));
    EXPECT_NE(text.find("Страница недоступна"), std::string::npos) << text;
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
    // One line fewer than the redirect case, which logged two loads.
    EXPECT_EQ(log.lines().size(), 3u);

    view.navigate(server.url("/gone"));
    ASSERT_TRUE(recorder.waitFor("complete " + server.url("/gone")));
    // Unlike a refused connection, a reply with an error status keeps the server's own body byte
    // for byte.
    EXPECT_EQ(view.currentDocument().bytes, "<html>Нет такой страницы</html>");
}

TEST(PageView, DocumentsBeforeAndAfterLoading)
{
    PageView never("WebBrowser2");
    // Before any navigation there is no document, and asking for one throws.
    EXPECT_THROW(never.currentDocument(), NoDocumentError);

    // A page served as windows-1251 is taken as it is.
    TestHttpServer server;
    const std::string cp1251 = savedFixture("currency_2026-12-15.htm");
    server.route("/D_print.aspx?date_req=01/01/2029",
                 {200, "text/html; charset=windows-1251", QByteArray::fromStdString(cp1251), {}, -1});
    PageView view("WebBrowser2");
    EventRecorder recorder(view);
    view.navigate(server.url("/D_print.aspx?date_req=01/01/2029"));
    ASSERT_TRUE(recorder.waitFor("complete " + server.url("/D_print.aspx?date_req=01/01/2029")));
    EXPECT_EQ(server.requests(), QStringList{"/D_print.aspx?date_req=01/01/2029"}); // sent exactly as typed
    // With windows-1251 declared in the header, the bytes pass through unchanged.
    EXPECT_EQ(documentText(view.currentDocument()), cp1251);
    // The display form is decoded, so the Russian text is found as a QString.
    EXPECT_TRUE(view.documentForDisplay().contains(QStringLiteral("Доллар США")));
}
