#include "command.h"

#include <algorithm>

namespace nimbra::tool {

std::vector<Command>& commands()
{
    static std::vector<Command> all;
    return all;
}

std::string takeOption(Args& args, const std::string& name, const std::string& fallback)
{
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return fallback;
    if (it + 1 == args.end())
        throw UsageError(name + " needs a value");
    std::string value = *(it + 1);
    args.erase(it, it + 2);
    return value;
}

bool takeFlag(Args& args, const std::string& name)
{
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

void expectPositional(const Args& args, size_t count)
{
    for (const auto& a : args)
        if (a.size() > 2 && a.starts_with("--"))
            throw UsageError("unknown option " + a);
    if (args.size() != count)
        throw UsageError("expected " + std::to_string(count) + " argument(s), got " + std::to_string(args.size()));
}

} // namespace nimbra::tool
