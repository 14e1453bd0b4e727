// Fuzzes the DBF reader: any bytes as a table file must give rows or a
// DbfError, never a crash or an out-of-bounds read.
#include "data/dbf_table.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/nimbra-fuzz-" + std::to_string(getpid()) + ".dbf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        auto table = nimbra::data::DbfTable::open(path, nimbra::data::DbfTable::Access::ReadOnly);
        size_t total = 0;
        for (int r = 0; r < table->recordCount(); ++r) {
            if (table->isDeleted(r))
                continue;
            for (int c = 0; c < int(table->fields().size()); ++c)
                total += table->value(r, c).toText().size();
        }
        total += table->recordsEqual(0, nimbra::data::Value("1")).size();
        (void)total;
    } catch (const nimbra::data::DbfError&) {
    }
    std::remove(path.c_str());
    return 0;
}
