// nimbra-tool: runs one stage of Nimbra's daily job from the command line, for
// operators diagnosing a morning and for scripts.
#include "command.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace nimbra::tool;

namespace {

void printHelp()
{
    std::printf("usage: nimbra-tool COMMAND [ARGS...]\n"
                "       nimbra-tool --version | --help\n\ncommands:\n");
    auto sorted = commands();
    std::sort(sorted.begin(), sorted.end(), [](const Command& a, const Command& b) {
        return std::string_view(a.name) < b.name;
    });
    for (const auto& c : sorted)
        std::printf("  %s %s\n      %s\n", c.name, c.usage, c.summary);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        printHelp();
        return argc < 2 ? 2 : 0;
    }
    if (std::string_view(argv[1]) == "--version") {
        std::printf("nimbra-tool %s\n", NIMBRA_VERSION);
        return 0;
    }
    const auto& all = commands();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Command& c) { return argv[1] == std::string_view(c.name); });
    if (it == all.end()) {
        std::fprintf(stderr, "nimbra-tool: unknown command '%s' (try --help)\n", argv[1]);
        return 2;
    }

    // Commands that draw or print need a GUI application; without a display
    // they run on the offscreen platform.
    std::unique_ptr<QCoreApplication> app;
    if (it->needsGui) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
            && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }

    Args args(argv + 2, argv + argc);
    try {
        return it->run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "nimbra-tool %s: %s\nusage: nimbra-tool %s %s\n", it->name, e.what(), it->name, it->usage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "nimbra-tool %s: %s\n", it->name, e.what());
        return 1;
    }
}
