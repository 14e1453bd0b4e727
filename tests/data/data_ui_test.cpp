// The grids' model and navigator over real tables, and the report printout
// rendered to PDF and checked with poppler's tools.
#include "app/data/data_navigator.h"
#include "app/data/report_printer.h"
#include "app/data/table_model.h"
#include "data/table_editing.h"
#include "data/table_preparation.h"
#include "data/tables.h"
#include "data_test_support.h"

#include "common/clock.h"
#include "common/day_numbers.h"

#include <QApplication>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace nimbra;
using namespace nimbra::app;
using namespace nimbra::data;
using dbftest::TempFolder;

namespace {

// Creates one QApplication for the whole test binary on the first call and reuses it afterwards.
// The static argc and argv stay alive as long as the application, because Qt keeps referring to
// them.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "data_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Runs a command through popen and returns everything it wrote to standard output. It reads
// 4096-byte chunks until fread returns zero. The exit status from pclose is dropped, so failures
// show up only as missing output or missing files.
std::string shell(const std::string& command)
{
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Counts occurrences of what in text, overlapping ones included, because each search restarts one
// character past the last match. For example, "aaa" holds "aa" twice.
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(DataGrid, InsertsEditsPostsAndDeletesThroughTheNavigator)
{
    ensureApplication();
    TempFolder dir;
    // A fixed clock makes the new row's defaults predictable. With the clock at 15.12.2026, the
    // inserted row shows the name =15 and the free-until date 30.12.2026.
    FixedClock clock({2026, 12, 15, 10, 0, 0, 0});
    ScopedClock use(clock);
    Database db(dir.path());
    NullLog log;
    PrepareTables(db, 30, log);
    TableView users(db, kSubscriberView.table, kSubscriberView.orderBy);
    useSubscriberRules(users);
    users.open();
    TableModel model(users, false);
    QTableView grid;
    DataNavigator navigator(&grid, &model);
    bool asked = false;
    // The confirmation callback records that it was consulted and answers yes, so Delete goes
    // ahead without any dialog.
    navigator.setDeleteConfirmation([&] {
        asked = true;
        return true;
    });
    // Counts the model's failed signal, which is how the refused post of the overlong name is
    // seen.
    QSignalSpy failures(&model, &TableModel::failed);

    navigator.button(DataNavigator::Insert)->click();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.data(model.index(0, users.fieldIndex("USERNAME")), Qt::DisplayRole).toString(), "=15");
    EXPECT_EQ(model.data(model.index(0, users.fieldIndex("FREETO")), Qt::DisplayRole).toString(), "30.12.2026");
    model.setData(model.index(0, users.fieldIndex("PHONE")), QStringLiteral("12-34-56"), Qt::EditRole);
    // Thirty-three letters, one more than the 32 characters the test expects USERNAME to accept.
    model.setData(model.index(0, users.fieldIndex("USERNAME")), QString(33, QChar(u'Ж')), Qt::EditRole);
    navigator.button(DataNavigator::Post)->click();
    EXPECT_EQ(failures.count(), 1); // a name longer than 32 characters is refused...
    EXPECT_EQ(model.state(), TableModel::State::Insert); // ...and stays in the grid to be corrected
    // While the post is refused, nothing has reached the UserList file.
    EXPECT_EQ(db.queryValue("select count(*) from UserList").toInt(), 0);
    model.setData(model.index(0, users.fieldIndex("USERNAME")), QStringLiteral("Иванов"), Qt::EditRole);
    navigator.button(DataNavigator::Post)->click();
    EXPECT_EQ(model.state(), TableModel::State::Browse);
    // The first stored subscriber is numbered 1.
    EXPECT_EQ(db.queryValue("select UIN from UserList where Phone = '12-34-56'").toInt(), 1);

    // An edit cancelled leaves the row as stored; one posted is on disk.
    model.setData(model.index(0, users.fieldIndex("TOWNNAME")), QStringLiteral("Тверь"), Qt::EditRole);
    // Cancel drops the pending TOWNNAME edit, so the stored town stays null.
    navigator.button(DataNavigator::Cancel)->click();
    EXPECT_TRUE(db.queryValue("select TownName from UserList").isNull());
    // The logical ACTIVE column accepts the text False and stores it as 0.
    model.setData(model.index(0, users.fieldIndex("ACTIVE")), QStringLiteral("False"), Qt::EditRole);
    navigator.button(DataNavigator::Post)->click();
    EXPECT_EQ(db.queryValue("select Active from UserList").toInt(), 0);

    // The only row is made current before Delete is clicked.
    grid.setCurrentIndex(model.index(0, 0));
    navigator.button(DataNavigator::Delete)->click();
    EXPECT_TRUE(asked);
    // Delete removes the row from both the grid and the file.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(db.queryValue("select count(*) from UserList").toInt(), 0);
}

TEST(ReportPrintout, FitsTheLongestLineAndNumbersEveryPage)
{
    ensureApplication();
    TempFolder dir;
    // Each case names a set of report lines. The name also prefixes its PDF and PNG files, so each
    // case's pages are counted apart from the other's.
    struct Case {
        const char* name;
        QStringList lines;
    } cases[] = {
        {"short", {"Отчет об отправке факсов 15.12.2026 9:05:07", "", "CALLDATE | CALLTIME | "}},
        {"long lines", {}},
    };
    // 150 lines of about 130 characters each. The seconds field is the loop index, padded to two
    // digits with zeros, so the lines read 00 to 149.
    for (int i = 0; i < 150; ++i)
        cases[1].lines << QStringLiteral("15.12.2026 | 09:05:%1 | 12-34-56 | False | Called fax number was busy | "
                                         "Общество с ограниченной ответственностью | 13.12.2026 | ").arg(i, 2, 10, QChar('0'));
    for (const auto& c : cases) {
        const QString pdf = QString::fromStdString((dir / (std::string(c.name) + ".pdf")).string());
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Font size at which the widest line fits the printer's page width in Courier New. Only
        // the long case checks it.
        const int size = fittingFontSize(c.lines, printer, printer.width(), QStringLiteral("Courier New"));
        // printReport returns how many pages it produced, and the rendered PDF is checked against
        // that count.
        const int pages = printReport(printer, c.lines);

        const std::string prefix = (dir / c.name).string();
        // pdftoppm at 20 dpi writes one PNG per page, named after the prefix. Counting the PNGs
        // whose names start with the case name therefore counts the pages in the PDF.
        shell("pdftoppm -r 20 -png '" + pdf.toStdString() + "' '" + prefix + "'");
        int images = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            images += entry.path().filename().string().rfind(c.name, 0) == 0 && entry.path().extension() == ".png";
        EXPECT_EQ(images, pages) << c.name;
        // With -layout, pdftotext keeps each printed line on its own text line, so a page footer
        // can be matched together with its trailing newline.
        const std::string text = shell("pdftotext -layout '" + pdf.toStdString() + "' -");
        for (int p = 1; p <= pages; ++p)
            EXPECT_EQ(countOf(text, "PAGE " + std::to_string(p) + "\n"), 1) << c.name << " page " << p;
        if (std::string(c.name) == "short") {
            EXPECT_EQ(pages, 1);
        } else {
            EXPECT_LT(size, 12) << "a line of 130 characters needs a small font";
            EXPECT_GT(pages, 1);
            // Every line is printed whole: nothing is cut at the right edge.
            EXPECT_EQ(countOf(text, "| Общество с ограниченной ответственностью | 13.12.2026 |"), 150);
        }
    }
}

TEST(ReportPrintout, NoDefaultPrinterIsAClearError)
{
    ensureApplication();
    // The check only means something where no default printer exists, so machines that have one
    // skip it.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    QPrinter printer;
    // Two different texts show that the caller's text is appended to the fixed error prefix.
    for (const char* notPrinted : {"отчёт не распечатан", "факс не распечатан"}) {
        try {
            // useDefaultPrinter must throw PrintError. Reaching the next line fails the test.
            useDefaultPrinter(printer, QString::fromUtf8(notPrinted));
            FAIL() << "no error";
        } catch (const PrintError& e) {
            EXPECT_EQ(e.what(), std::string("Принтер по умолчанию не найден: ") + notPrinted);
        }
    }
}
