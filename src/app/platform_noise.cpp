#include "platform_noise.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace nimbra::app {

namespace {

QtMessageHandler previousHandler = nullptr;
bool installed = false;

void filtered(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

void dropPlatformNoise()
{
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(filtered);
}

} // namespace nimbra::app
