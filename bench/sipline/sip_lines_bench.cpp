// Eight SIP lines at once in one process, each sending the test page by T.38
// to the loopback gateway, and what it costs:
//
//   - every call delivered (the gateway's fax machine reports success and
//     its TIFF holds the page pixel for pixel);
//   - CPU per active call: the process's CPU time over the calls' summed
//     time from BeginTransmit to the finish (goal: at most 1 % of a core);
//   - the UDPTL pace: gaps between one call's datagrams as they arrive at
//     the gateway, against the line's 20 ms schedule (goal: p99 of the
//     distance to the nearest multiple of 20 ms at most 5 ms).
//
//   build/bench/sipline/sip_lines_bench [--lines 8] [--height 1200] [--verbose]
//   (or: cmake --build build --target sip_lines_bench_run)
//
// Real time: a call lasts as long as it does on a line (about 30 s).
#include "sipline/sip_line.h"

#include "faxsend/com_port.h"
#include "faxsend/plain_executor.h"
#include "faxsend/send_fax.h"

#include "faxconv/fax_converter.h"

#include "peers/child_process.h"
#include "peers/received_fax.h"
#include "peers/sent_page_check.h"
#include "peers/test_picture.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace nimbra;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

namespace fs = std::filesystem;

constexpr double kCpuGoalPercent = 1.0;
constexpr double kPaceGoalMs = 5.0;
constexpr double kTickMs = 20.0;

// A weather-page-like picture: text-like blocks on white.
void convertPage(const std::string& path, int height)
{
    const int width = 1600;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((y / 24) % 3 != 2 && ((x * 7 + y * 3) / 11) % 5 == 0 && (x / 180) % 4 != 3)
                pixels[static_cast<std::size_t>(y) * width + x] = 0;
    peers::convertPixels(path, pixels, width, height);
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(p / 100 * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

struct Line {
    std::unique_ptr<sip::SipLine> sip;
    std::unique_ptr<fax::ComPort> port;
    std::unique_ptr<fax::SendFax> fax;
    SteadyClock::time_point started, finished;
    int code = 1;
    bool done = false;
};

} // namespace

int main(int argc, char** argv)
{
    int lineCount = 8, height = 1200;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc)
            lineCount = std::atoi(argv[++i]);
        else if (arg == "--height" && i + 1 < argc)
            height = std::atoi(argv[++i]);
        else if (arg == "--verbose")
            verbose = true;
    }
    const fs::path dir = fs::temp_directory_path() / ("nimbra-sip-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string nfx = (dir / "page.nfx").string();
    convertPage(nfx, height);
    const std::string timing = (dir / "timing.txt").string();

    peers::ChildProcess gateway({SIPGATEWAY, "--port", "0", "--tiff-dir", dir.string(), "--calls",
                                 std::to_string(lineCount), "--lifetime", "300", "--timing", timing},
                                (dir / "gateway.out").string());
    if (!gateway.waitForOutput("ready", 10s)) {
        std::fprintf(stderr, "sip_lines_bench: the gateway did not start\n");
        return 2;
    }
    std::istringstream ready(gateway.output());
    std::string word, port;
    ready >> word >> port;

    fax::PlainExecutor executor;
    sip::SipSettings settings;
    settings.LocalPort = 0;
    std::vector<Line> lines(static_cast<std::size_t>(lineCount));
    for (auto& line : lines) {
        line.sip = std::make_unique<sip::SipLine>("sip:127.0.0.1:" + port, settings);
        line.port = std::make_unique<fax::ComPort>();
        line.port->SetPromptForPort(false);
        line.port->SetComDevice(line.sip->devicePath());
        line.fax = std::make_unique<fax::SendFax>(executor);
        line.fax->SetComPort(line.port.get());
        line.fax->FaxClass = fax::fcClass1;
        line.fax->PhoneNumber = "5551234";
        line.fax->SetFaxFile(nfx);
        line.fax->DialAttempts = 1;
        if (verbose) {
            const int n = static_cast<int>(&line - lines.data()) + 1;
            line.sip->setLog([n](const std::string& text) { std::fprintf(stderr, "line %d: %s\n", n, text.c_str()); });
            line.fax->OnFaxStatus = [n](fax::SendFax& f, bool, bool) {
                std::fprintf(stderr, "line %d: status %d\n", n, f.Values().statusCode);
            };
            line.fax->OnFaxError = [n](fax::SendFax&, int code) { std::fprintf(stderr, "line %d: error %d\n", n, code); };
        }
        line.fax->OnFaxFinish = [&line](fax::SendFax&, int code) {
            line.code = code;
            line.finished = SteadyClock::now();
            line.done = true;
        };
    }
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = SteadyClock::now();
    for (auto& line : lines) {
        line.started = SteadyClock::now();
        line.fax->BeginTransmit();
    }
    executor.runUntil([&] { return std::all_of(lines.begin(), lines.end(), [](const Line& l) { return l.done; }); },
                      5min);
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(SteadyClock::now() - wallBefore).count();
    double callSeconds = 0;
    int finishedOk = 0;
    for (auto& line : lines) {
        line.port->SetOpen(false);
        if (line.done)
            callSeconds += std::chrono::duration<double>(line.finished - line.started).count();
        finishedOk += line.done && line.code == 0;
    }
    gateway.wait(30s);

    // Delivered: the gateway's fax machine got each page pixel for pixel.
    int delivered = 0;
    std::istringstream calls(gateway.output());
    std::string call;
    while (std::getline(calls, call))
        if (call.starts_with("call ") && peers::field(call, "code") == "0"
            && peers::differencesFromSent(nfx, peers::field(call, "file")).empty())
            ++delivered;

    // The pace: gaps between one call's datagrams against the 20 ms ticks.
    std::map<int, std::vector<double>> arrivals;
    std::ifstream in(timing);
    int number;
    long long us;
    while (in >> number >> us)
        arrivals[number].push_back(double(us) / 1000);
    std::vector<double> offTick, gaps;
    for (auto& [n, times] : arrivals)
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double gap = times[i] - times[i - 1];
            gaps.push_back(gap);
            offTick.push_back(std::abs(gap - kTickMs * std::round(gap / kTickMs)));
        }
    const double cpuPercent = callSeconds > 0 ? cpu / callSeconds * 100 : 100;
    const double pace99 = percentile(offTick, 99);
    const auto oneTick = std::count_if(gaps.begin(), gaps.end(), [](double g) { return std::abs(g - kTickMs) <= kPaceGoalMs; });

    std::printf("lines: %d, page: %d rows, %ju bytes\n", lineCount, height, std::uintmax_t(fs::file_size(nfx)));
    std::printf("calls finished OK: %d of %d, delivered pixel for pixel: %d\n", finishedOk, lineCount, delivered);
    std::printf("wall: %.1f s, calls' time: %.1f s (%.1f s each on average)\n", wall, callSeconds,
                callSeconds / lineCount);
    std::printf("CPU: %.2f s = %.3f %% of a core per active call (goal <= %.1f %%)\n", cpu, cpuPercent,
                kCpuGoalPercent);
    std::printf("UDPTL datagrams: %zu, gaps within 5 ms of one tick: %.1f %%\n", gaps.size() + arrivals.size(),
                gaps.empty() ? 0.0 : 100.0 * double(oneTick) / double(gaps.size()));
    std::printf("gap distance to the 20 ms schedule: p50 %.2f ms, p99 %.2f ms, max %.2f ms (goal p99 <= %.1f ms)\n",
                percentile(offTick, 50), pace99, percentile(offTick, 100), kPaceGoalMs);
    fs::remove_all(dir);
    const bool met = delivered == lineCount && cpuPercent <= kCpuGoalPercent && pace99 <= kPaceGoalMs;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    return met ? 0 : 1;
}
