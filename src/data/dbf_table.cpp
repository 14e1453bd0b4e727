/*
 * Reads and writes dBASE table files through shapelib with its own I/O hooks, while keeping every
 * record's bytes in memory for reading. open locks the file, checks the header with
 * parseDbfHeader, opens the shapelib handle on top and loads all records; append, update and
 * remove write through shapelib first and only then change the in-memory copy and any equality
 * indexes already built. Fields are fixed-width text: Windows-1251 strings, right-aligned numbers,
 * T/F/? logicals and YYYYMMDD dates, decoded to Values and encoded back. compareField and
 * inStoredOrder let callers sort and skip sorting while decoding as little as possible.
 */
#include "dbf_table.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/day_numbers.h"

#include <shapefil.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimbra::data {

namespace {

// ---- shapelib I/O hooks: plain descriptors, positioned reads and writes, and
// a failure flag that the table checks after every shapelib call. Writes go
// straight to the kernel, so a killed process loses nothing it has written.

struct HookFile {
    // The descriptor shapelib's reads and writes use; the lock is held on a separate one.
    int fd = -1;
    // The position shapelib believes it is at; pread and pwrite use it directly, so no descriptor
    // offset is shared.
    std::uint64_t pos = 0;
    // Set by a failed read, write or seek; a table clears it only after reporting the error.
    bool failed = false;
    std::string error;
};

// Text of shapelib's last error callback, cleared before each call that may fail; thread_local, so
// tables on other threads cannot overwrite it.
thread_local std::string shapelibMessage;

HookFile* hookFile(SAFile f) { return reinterpret_cast<HookFile*>(f); }

SAFile hookOpen(const char* name, const char* access)
{
    // "rb" gives read-only and "rb+" read-write; a mode starting with 'w' also creates and
    // truncates, and 0644 applies only to a new file.
    const bool update = std::strchr(access, '+') != nullptr;
    int flags = update ? O_RDWR : O_RDONLY;
    if (access[0] == 'w')
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    const int fd = ::open(name, flags | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    auto* f = new HookFile;
    f->fd = fd;
    return reinterpret_cast<SAFile>(f);
}

SAOffset hookRead(void* p, SAOffset size, SAOffset count, SAFile file)
{
    HookFile* f = hookFile(file);
    const size_t want = size * count;
    size_t got = 0;
    // Short reads and EINTR are retried; end of file stops without setting failed. The count
    // returned is whole items: size 32, count 2 with 40 bytes read gives 1.
    while (got < want) {
        const ssize_t n = ::pread(f->fd, static_cast<char*>(p) + got, want - got, off_t(f->pos + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0) {
                f->failed = true;
                f->error = std::strerror(errno);
            }
            break;
        }
        got += size_t(n);
    }
    f->pos += got;
    return size ? got / size : 0;
}

SAOffset hookWrite(void* p, SAOffset size, SAOffset count, SAFile file)
{
    HookFile* f = hookFile(file);
    const size_t want = size * count;
    size_t done = 0;
    while (done < want) {
        const ssize_t n = ::pwrite(f->fd, static_cast<const char*>(p) + done, want - done, off_t(f->pos + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress counts as a failure, so the loop cannot spin.
        if (n <= 0) {
            f->failed = true;
            f->error = n < 0 ? std::strerror(errno) : "nothing written";
            break;
        }
        done += size_t(n);
    }
    f->pos += done;
    return size ? done / size : 0;
}

SAOffset hookSeek(SAFile file, SAOffset offset, int whence)
{
    HookFile* f = hookFile(file);
    if (whence == SEEK_SET) {
        f->pos = offset;
    } else if (whence == SEEK_CUR) {
        f->pos += offset;
    } else {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0) {
            f->failed = true;
            f->error = std::strerror(errno);
            return SAOffset(-1);
        }
        f->pos = std::uint64_t(st.st_size) + offset;
    }
    return 0;
}

SAOffset hookTell(SAFile file) { return hookFile(file)->pos; }
// Nothing to flush: each write has already gone to the kernel through pwrite.
int hookFlush(SAFile) { return 0; }

int hookClose(SAFile file)
{
    // Frees the HookFile with its descriptor; the pointer must not be used after this.
    HookFile* f = hookFile(file);
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

int hookRemove(const char* name) { return ::unlink(name); }
void hookError(const char* message) { shapelibMessage = message ? message : ""; }
// from_chars ignores the locale, so a point is always the decimal separator; text it cannot parse
// gives 0.
double hookAtof(const char* text)
{
    double v = 0;
    std::from_chars(text, text + std::strlen(text), v);
    return v;
}

SAHooks makeHooks()
{
    SAHooks h {};
    // Defaults first, so any hook not replaced below keeps shapelib's behaviour.
    SASetupDefaultHooks(&h);
    h.FOpen = hookOpen;
    h.FRead = hookRead;
    h.FWrite = hookWrite;
    h.FSeek = hookSeek;
    h.FTell = hookTell;
    h.FFlush = hookFlush;
    h.FClose = hookClose;
    h.Remove = hookRemove;
    h.Error = hookError;
    h.Atof = hookAtof;
    return h;
}

DBFHandle handle(void* p) { return static_cast<DBFHandle>(p); }

// Header integers are little-endian.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
int le16(const unsigned char* p) { return p[0] | p[1] << 8; }

std::string_view trimBlanks(std::string_view s)
{
    // Padding may be spaces or NUL bytes at either end.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\0'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

// Shortest round-trip text, so equal values give equal keys: 5 and 5.0 both give "5".
std::string numberKey(double v)
{
    if (v == 0)
        v = 0; // one key for 0 and -0
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Parses "YYYYMMDD"; false unless it is a real date.
bool parseCompactDate(std::string_view s, int& dayNo)
{
    // Digits only, exactly eight of them; "2026121" or "2026-1215" fail here.
    if (s.size() != 8 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int y = std::stoi(std::string(s.substr(0, 4)));
    const int m = std::stoi(std::string(s.substr(4, 2)));
    const int d = std::stoi(std::string(s.substr(6, 2)));
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    dayNo = dayNumber(y, m, d);
    // Digits in range are not enough: the day number must convert back to the same year, month and
    // day.
    const DateTime back = fromDayNumber(dayNo);
    return back.year == y && back.month == m && back.day == d;
}

// A number written with a point or a comma; false unless the whole text is one.
bool parseNumberText(std::string_view s, double& out)
{
    // Trims, accepts a comma as the decimal point and one leading '+': " 12,5 " gives 12.5, while
    // "12,5,0" fails because parsing stops before the end; infinities and NaN are refused.
    s = trimBlanks(s);
    std::string t(s);
    std::replace(t.begin(), t.end(), ',', '.');
    size_t start = 0;
    if (!t.empty() && t[0] == '+')
        start = 1;
    if (start >= t.size())
        return false;
    const auto r = std::from_chars(t.data() + start, t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

} // namespace

DbfLayout parseDbfHeader(std::span<const unsigned char> head, std::uint64_t fileSize)
{
    if (fileSize < 32 || head.size() < 32)
        throw DbfError("файл короче заголовка таблицы");
    DbfLayout layout;
    // Bytes 4 to 7 hold the record count, 8 to 9 the header length and 10 to 11 the record length.
    layout.records = le32(&head[4]);
    layout.headerLength = le16(&head[8]);
    layout.recordLength = le16(&head[10]);
    // 65 bytes is the smallest possible header: 32 bytes of header, one 32-byte field descriptor
    // and the 0x0D terminator.
    if (layout.headerLength < 32 + 32 + 1)
        throw DbfError("в заголовке нет описаний полей");
    if (std::uint64_t(layout.headerLength) > fileSize || head.size() < size_t(layout.headerLength))
        throw DbfError("заголовок длиннее файла (файл усечён)");
    // Offsets start at 1 because byte 0 of each record is its deletion flag. Fields 10 and 8 wide
    // sit at offsets 1 and 11 in a 19-byte record.
    int offset = 1;
    for (int pos = 32; pos + 32 <= layout.headerLength && head[pos] != 0x0D; pos += 32) {
        const unsigned char* d = &head[pos];
        std::string name;
        // A field name takes up to 11 bytes and ends at the first NUL.
        for (int i = 0; i < 11 && d[i]; ++i)
            name.push_back(char(d[i]));
        FieldDef f;
        f.name = upperName(std::string(trimBlanks(name)));
        f.width = d[16];
        const char letter = char(d[11]);
        const int decimals = d[17];
        switch (letter) {
        case 'C': f.type = FieldType::Text; break;
        case 'N':
        case 'F':
            // An N or F field with decimals is a Number, otherwise an Integer; width over 20 or
            // decimals not below width is refused.
            f.type = decimals > 0 ? FieldType::Number : FieldType::Integer;
            f.decimals = decimals;
            if (f.width > 20 || decimals >= f.width)
                throw DbfError("неверная ширина числового поля " + f.name);
            break;
        case 'L':
            f.type = FieldType::Logical;
            if (f.width != 1)
                throw DbfError("неверная ширина логического поля " + f.name);
            break;
        case 'D':
            f.type = FieldType::Date;
            if (f.width != 8)
                throw DbfError("неверная ширина поля даты " + f.name);
            break;
        default:
            // A type letter that is not printable ASCII is shown as "?".
            throw DbfError(std::string("неподдерживаемый тип поля ") + (letter >= 32 && letter < 127 ? std::string(1, letter) : "?")
                           + " (" + f.name + ")");
        }
        if (f.name.empty() || f.width == 0)
            throw DbfError("поле без имени или нулевой ширины");
        // Names are compared after trimming and upper-casing, so "Phone" and "PHONE" count as the
        // same field.
        for (const auto& other : layout.fields)
            if (other.name == f.name)
                throw DbfError("поле " + f.name + " описано дважды");
        layout.offsets.push_back(offset);
        offset += f.width;
        layout.fields.push_back(std::move(f));
    }
    if (layout.fields.empty())
        throw DbfError("в заголовке нет описаний полей");
    // The terminator must follow the last descriptor directly and lie inside the header.
    const size_t terminator = 32 + 32 * layout.fields.size();
    if (terminator >= size_t(layout.headerLength) || head[terminator] != 0x0D)
        throw DbfError("нет признака конца описаний полей");
    if (offset != layout.recordLength)
        throw DbfError("длина записи не совпадает с суммой ширин полей");
    // 64-bit arithmetic keeps the product from overflowing; the file may be longer than needed,
    // but not shorter.
    const std::uint64_t needed = std::uint64_t(layout.headerLength) + std::uint64_t(layout.records) * std::uint64_t(layout.recordLength);
    if (needed > fileSize)
        throw DbfError("файл короче, чем требуют " + std::to_string(layout.records) + " записей (файл усечён)");
    return layout;
}

void DbfTable::fail(const std::string& what) const
{
    throw DbfError("Таблица " + fileName() + ": " + what);
}

std::unique_ptr<DbfTable> DbfTable::open(const std::filesystem::path& file, Access access)
{
    std::unique_ptr<DbfTable> t(new DbfTable);
    t->path_ = file;
    t->access_ = access;

    const bool write = access == Access::ReadWrite;
    // This descriptor exists only to hold the lock for the table's lifetime.
    t->lockFd_ = ::open(file.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (t->lockFd_ < 0)
        t->fail(errno == ENOENT ? "файл не найден" : std::string("не открывается: ") + std::strerror(errno));
    // Non-blocking flock: exclusive for writing, shared for reading, so a conflicting holder makes
    // the open fail at once instead of waiting.
    if (::flock(t->lockFd_, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        t->fail("файл занят другой программой");
    // F_GETLK also looks for a conflicting POSIX record lock held by another process, from offset
    // 0 to the end, and reports its pid; flock alone does not see those.
    struct flock probe {};
    probe.l_type = write ? F_WRLCK : F_RDLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl(t->lockFd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
        t->fail("файл занят другой программой (pid " + std::to_string(probe.l_pid) + ")");

    struct stat st {};
    if (::fstat(t->lockFd_, &st) != 0)
        t->fail(std::strerror(errno));
    // The header length is a 16-bit field, so at most 65535 bytes of it are ever needed; a shorter
    // file is read whole.
    std::vector<unsigned char> head(size_t(std::min<off_t>(st.st_size, 65535 + 1)));
    if (::pread(t->lockFd_, head.data(), head.size(), 0) != ssize_t(head.size()))
        t->fail("заголовок не читается");
    try {
        t->layout_ = parseDbfHeader(head, std::uint64_t(st.st_size));
    } catch (const DbfError& e) {
        t->fail(std::string("файл повреждён: ") + e.what());
    }

    SAHooks hooks = makeHooks();
    shapelibMessage.clear();
    DBFHandle h = DBFOpenLL(file.c_str(), write ? "rb+" : "rb", &hooks);
    if (!h)
        t->fail("не открывается: " + (shapelibMessage.empty() ? std::string(std::strerror(errno)) : shapelibMessage));
    t->dbf_ = h;
    // shapelib parses the same header; any difference from parseDbfHeader's counts is treated as a
    // damaged file.
    if (DBFGetFieldCount(h) != int(t->layout_.fields.size()) || DBFGetRecordCount(h) != int(t->layout_.records)
        || h->nRecordLength != t->layout_.recordLength)
        t->fail("файл повреждён: заголовок прочитан неоднозначно");
    if (write) {
        const DateTime today = now();
        // shapelib takes the year as years since 1900.
        DBFSetLastModifiedDate(h, today.year - 1900, today.month, today.day);
    }

    // All records go into one buffer, record r at r × recordLength; later reads come from it, not
    // from the file.
    const size_t bytes = size_t(t->layout_.records) * size_t(t->layout_.recordLength);
    t->records_.resize(bytes);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(t->lockFd_, t->records_.data() + got, bytes - got, off_t(t->layout_.headerLength + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            t->fail("записи не читаются");
        got += size_t(n);
    }
    return t;
}

std::unique_ptr<DbfTable> DbfTable::create(const std::filesystem::path& file, const std::vector<FieldDef>& fields)
{
    const std::string name = file.filename().string();
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
        throw DbfError("Таблица " + name + ": файл уже существует");
    if (fields.empty())
        throw DbfError("Таблица " + name + ": нет полей");
    SAHooks hooks = makeHooks();
    shapelibMessage.clear();
    // The code page string is written into the new file's header by DBFCreateLL.
    DBFHandle h = DBFCreateLL(file.c_str(), "LDID/201", &hooks);
    if (!h)
        throw DbfError("Таблица " + name + ": файл не создаётся: " + (shapelibMessage.empty() ? std::strerror(errno) : shapelibMessage));
    bool ok = true;
    // Once one field fails, && skips adding the rest.
    for (const auto& f : fields)
        ok = ok && DBFAddNativeFieldType(h, f.name.c_str(), dbaseTypeLetter(f.type), f.width, f.decimals) >= 0;
    const DateTime today = now();
    DBFSetLastModifiedDate(h, today.year - 1900, today.month, today.day);
    DBFUpdateHeader(h);
    // A hook failure while writing the header counts too; on any failure the file is closed and
    // deleted.
    ok = ok && !hookFile(h->fp)->failed;
    DBFClose(h);
    if (!ok) {
        std::filesystem::remove(file, ec);
        throw DbfError("Таблица " + name + ": файл не создаётся: " + shapelibMessage);
    }
    // Re-opening goes through the same locking and header checks as any existing file.
    return open(file, Access::ReadWrite);
}

DbfTable::~DbfTable()
{
    // The shapelib handle is closed before the lock descriptor, so the lock lasts until its last
    // write.
    if (dbf_)
        DBFClose(handle(dbf_));
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

int DbfTable::fieldIndex(std::string_view name) const
{
    for (size_t i = 0; i < layout_.fields.size(); ++i)
        if (sameName(layout_.fields[i].name, name))
            return int(i);
    return -1;
}

Value DbfTable::value(int record, int field) const
{
    return decode(rawRecord(record), field);
}

Value DbfTable::decode(const char* record, int field) const
{
    const FieldDef& f = layout_.fields[size_t(field)];
    // A blank field decodes to null whatever its type.
    const std::string_view raw = trimBlanks({record + layout_.offsets[size_t(field)], size_t(f.width)});
    if (raw.empty())
        return {};
    switch (f.type) {
    case FieldType::Text:
        return Value(cp1251ToUtf8(raw));
    case FieldType::Integer:
    case FieldType::Number: {
        long long whole = 0;
        // Whole digits first: "42" gives 42 in an Integer field and 42.0 in a Number field.
        // Otherwise the real parse: "3.50" gives 3.5, "7.0" in an Integer field gives 7,
        // unparseable text gives null.
        const auto r = std::from_chars(raw.data(), raw.data() + raw.size(), whole);
        if (r.ec == std::errc() && r.ptr == raw.data() + raw.size())
            return f.type == FieldType::Integer ? Value(whole) : Value(double(whole));
        double real = 0;
        if (!parseNumberText(raw, real))
            return {};
        // Below 9e15 a double holds the whole number exactly, so the conversion loses nothing.
        if (f.type == FieldType::Integer && real == std::floor(real) && std::fabs(real) < 9e15)
            return Value(static_cast<long long>(real));
        return Value(real);
    }
    case FieldType::Logical:
        switch (raw[0]) {
        // '?' and any other letter decode to null.
        case 'T': case 't': case 'Y': case 'y': return Value(1);
        case 'F': case 'f': case 'N': case 'n': return Value(0);
        default: return {};
        }
    case FieldType::Date: {
        int day = 0;
        return parseCompactDate(raw, day) ? Value(day) : Value();
    }
    }
    return {};
}

std::string DbfTable::indexKey(const char* record, int field) const
{
    const FieldDef& f = layout_.fields[size_t(field)];
    const std::string_view raw = trimBlanks({record + layout_.offsets[size_t(field)], size_t(f.width)});
    // Text keys stay as trimmed Windows-1251 bytes, matching keyOf's conversion of the looked-up
    // value; other types use the decoded number, and a null value gets the empty key.
    if (f.type == FieldType::Text)
        return std::string(raw);
    const Value v = decode(record, field);
    return v.isNull() ? std::string() : numberKey(v.toDouble());
}

std::string DbfTable::keyOf(int field, const Value& key) const
{
    if (layout_.fields[size_t(field)].type == FieldType::Text)
        return utf8ToCp1251(key.toText());
    return numberKey(key.toDouble());
}

const std::vector<int>& DbfTable::recordsEqual(int field, const Value& key)
{
    static const std::vector<int> none;
    // The index for a field is built on its first lookup from all live records and from then on
    // kept current by reindex; each bucket lists record numbers in ascending order.
    auto built = indexes_.find(field);
    if (built == indexes_.end()) {
        auto& index = indexes_[field];
        for (int r = 0; r < recordCount(); ++r)
            if (!isDeleted(r))
                index[indexKey(rawRecord(r), field)].push_back(r);
        built = indexes_.find(field);
    }
    // A null key matches nothing, even records whose field is blank; an empty text key, though,
    // finds those blank records.
    if (key.isNull())
        return none;
    const auto hit = built->second.find(keyOf(field, key));
    return hit == built->second.end() ? none : hit->second;
}

std::string DbfTable::encodeRecord(const std::vector<Value>& values) const
{
    if (values.size() != layout_.fields.size())
        fail("неверное число значений");
    // All spaces to start: a blank deletion flag marks a live record, and null fields stay blank.
    std::string bytes(size_t(layout_.recordLength), ' ');
    for (size_t i = 0; i < values.size(); ++i) {
        const FieldDef& f = layout_.fields[i];
        const Value& v = values[i];
        std::string text;
        auto tooLong = [&](const std::string& shown) {
            fail("значение \"" + shown + "\" не помещается в поле " + f.name + " (" + std::to_string(f.width) + " симв.)");
        };
        switch (f.type) {
        case FieldType::Text:
            if (!v.isNull()) {
                // Width is counted in Windows-1251 bytes; longer text fails, shorter is padded on
                // the right.
                text = utf8ToCp1251(v.toText());
                if (text.size() > size_t(f.width))
                    tooLong(v.toText());
                text.resize(size_t(f.width), ' ');
            }
            break;
        case FieldType::Integer:
        case FieldType::Number:
            // Blank text counts as null for numbers.
            if (!v.isNull() && !(v.isText() && trimBlanks(v.text()).empty())) {
                double number = v.toDouble();
                // Text is parsed with a comma allowed, so "92,1234" gives 92.1234.
                if (v.isText() && !parseNumberText(v.text(), number))
                    fail("значение \"" + v.text() + "\" поля " + f.name + " не является числом");
                char buf[64];
                std::to_chars_result r {};
                if (f.type == FieldType::Integer) {
                    // Checked before llround; a NaN fails too, since the comparison is false for
                    // it.
                    if (!(std::fabs(number) < 1e18))
                        tooLong(v.toText());
                    // llround rounds halves away from zero: 2.5 is stored as 3.
                    r = std::to_chars(buf, buf + sizeof buf, std::llround(number));
                } else {
                    // Fixed notation with the field's decimals: 92.1234 at four decimals is
                    // "92.1234", 7 characters, right-aligned behind 13 spaces in a width of 20.
                    r = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed, f.decimals);
                }
                // 123456 in a field 5 wide fails here.
                if (r.ec != std::errc() || r.ptr - buf > f.width)
                    tooLong(v.toText());
                text.assign(size_t(f.width) - size_t(r.ptr - buf), ' ');
                text.append(buf, r.ptr);
            }
            break;
        case FieldType::Logical:
            if (v.isNull()) {
                // '?' is the stored form of a null logical, which decode reads back as null.
                text = "?";
            } else if (v.isText()) {
                const std::string t = upperName(trimBlanks(v.text()));
                if (t == "TRUE" || t == "T" || t == "Y" || t == "YES" || t == "1")
                    text = "T";
                else if (t == "FALSE" || t == "F" || t == "N" || t == "NO" || t == "0")
                    text = "F";
                else if (t.empty())
                    text = "?";
                else
                    fail("значение \"" + v.text() + "\" поля " + f.name + " не является логическим (True/False)");
            } else {
                // Any nonzero number is true.
                text = v.toDouble() != 0 ? "T" : "F";
            }
            break;
        case FieldType::Date:
            if (!v.isNull()) {
                int day = 0;
                bool ok = false;
                if (v.isText()) {
                    const std::string t(trimBlanks(v.text()));
                    if (t.empty()) {
                        break;
                    } else if (t.size() == 10 && t[4] == '-' && t[7] == '-') {
                        ok = parseCompactDate(t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2), day);
                    } else if (t.size() == 10 && t[2] == '.' && t[5] == '.') {
                        ok = parseCompactDate(t.substr(6, 4) + t.substr(3, 2) + t.substr(0, 2), day);
                    } else {
                        ok = parseCompactDate(t, day);
                    }
                } else {
                    // A number is a day number; floor drops a time-of-day fraction.
                    day = static_cast<int>(std::floor(v.toDouble()));
                    ok = day > -693593 && day < 2958466; // years 1..9999
                }
                if (!ok)
                    fail("значение \"" + v.toText() + "\" поля " + f.name + " не является датой");
                const DateTime d = fromDayNumber(day);
                char buf[16];
                std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
                text = buf;
            }
            break;
        }
        // An empty text leaves the field's spaces, which is how null is stored.
        if (!text.empty())
            bytes.replace(size_t(layout_.offsets[i]), text.size(), text);
    }
    return bytes;
}

void DbfTable::writeRecord(int record, const std::string& bytes)
{
    if (!writable())
        fail("открыта только для чтения");
    DBFHandle h = handle(dbf_);
    HookFile* f = hookFile(h->fp);
    shapelibMessage.clear();
    // shapelib writes the record; the header is rewritten after every write so the stored record
    // count stays current.
    const int ok = DBFWriteTuple(h, record, const_cast<char*>(bytes.data()));
    DBFUpdateHeader(h);
    if (!ok || f->failed) {
        // The hook's errno text wins over shapelib's message; the flag is cleared so the table
        // stays usable after the error.
        const std::string why = f->failed ? f->error : shapelibMessage;
        f->failed = false;
        fail("запись не сохранена: " + why);
    }
}

void DbfTable::reindex(int record, const std::string& oldBytes)
{
    // Only indexes already built are touched. The old key's entry goes unless the old bytes were
    // empty, as after an append, or already deleted; the new one is inserted at its sorted place
    // unless the record is deleted now.
    for (auto& [field, index] : indexes_) {
        if (!oldBytes.empty() && oldBytes[0] != '*') {
            auto& bucket = index[indexKey(oldBytes.data(), field)];
            bucket.erase(std::remove(bucket.begin(), bucket.end(), record), bucket.end());
        }
        if (!isDeleted(record)) {
            auto& bucket = index[indexKey(rawRecord(record), field)];
            bucket.insert(std::lower_bound(bucket.begin(), bucket.end(), record), record);
        }
    }
}

namespace {

// SQLite's order of two values: null first, then numbers by value, then text
// by its bytes.
int compareAsSqlite(const Value& a, const Value& b)
{
    // Ranks: null 0, numbers 1, text 2.
    const auto rank = [](const Value& v) { return v.isNull() ? 0 : v.isText() ? 2 : 1; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? -1 : 1;
    if (a.isNull())
        return 0;
    if (a.isText()) {
        // Byte order, as SQLite's BINARY collation compares text.
        const int c = a.text().compare(b.text());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Two integers are compared as integers, so values beyond 2^53 that doubles cannot tell apart
    // still order correctly.
    if (a.isInteger() && b.isInteger())
        return a.toInt() < b.toInt() ? -1 : a.toInt() > b.toInt() ? 1 : 0;
    return a.toDouble() < b.toDouble() ? -1 : a.toDouble() > b.toDouble() ? 1 : 0;
}

} // namespace

int DbfTable::compareField(const char* a, const char* b, int field) const
{
    const auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    const FieldDef& f = layout_.fields[size_t(field)];
    const size_t offset = size_t(layout_.offsets[size_t(field)]);
    const std::string_view rawA = trimBlanks({a + offset, size_t(f.width)});
    const std::string_view rawB = trimBlanks({b + offset, size_t(f.width)});
    // Short cuts that give the order of the decoded values without decoding
    // them: blank text is null and ASCII text is its own UTF-8; two equal
    // dates are equal, and a date that is not a real one is null.
    if (f.type == FieldType::Text) {
        const auto ascii = [](std::string_view t) {
            return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        // Blank text sorts before any non-blank text; for ASCII the Windows-1251 bytes equal the
        // UTF-8 bytes, so raw order is decoded order. Other text has to be decoded, since
        // Windows-1251 byte order differs from UTF-8 byte order.
        if (rawA.empty() || rawB.empty())
            return order(!rawA.empty(), !rawB.empty());
        if (ascii(rawA) && ascii(rawB))
            return order(rawA, rawB);
    } else if (f.type == FieldType::Date) {
        if (rawA == rawB)
            return 0;
        int dayA = 0, dayB = 0;
        const bool realA = parseCompactDate(rawA, dayA);
        const bool realB = parseCompactDate(rawB, dayB);
        // A date that is not real sorts first, like null; two real ones compare by day number.
        return realA && realB ? order(dayA, dayB) : order(realA, realB);
    }
    return compareAsSqlite(decode(a, field), decode(b, field));
}

int DbfTable::compareKeys(int a, int b, const std::vector<SortKey>& keys) const
{
    for (const SortKey& key : keys) {
        int c;
        // A negative field means record number order.
        if (key.field < 0)
            c = a < b ? -1 : a > b ? 1 : 0;
        else
            c = compareField(rawRecord(a), rawRecord(b), key.field);
        if (c != 0)
            return key.descending ? -c : c;
    }
    return 0;
}

bool DbfTable::inStoredOrder(const std::vector<SortKey>& keys)
{
    std::string name;
    // The key list becomes a cache name such as "2a,0d,"; a field past the last one gives false.
    for (const SortKey& key : keys) {
        if (key.field >= int(layout_.fields.size()))
            return false;
        name += std::to_string(key.field) + (key.descending ? "d," : "a,");
    }
    OrderCheck& check = orderChecks_[name];
    // Only update() changes updates_; any update since the last check restarts that check from
    // scratch.
    if (check.updates != updates_)
        check = OrderCheck {updates_};
    // Appended records are checked from where the last check stopped; once out of order, the check
    // stays false until the next update.
    for (int r = check.checked; check.ordered && r < recordCount(); ++r) {
        if (isDeleted(r))
            continue;
        // A deleted record may still be lastLive: its keys are as good a
        // bound as any (at worst an order is missed, never a wrong one).
        if (check.lastLive >= 0 && compareKeys(check.lastLive, r, keys) > 0)
            check.ordered = false;
        check.lastLive = r;
    }
    check.checked = recordCount();
    return check.ordered;
}

int DbfTable::append(const std::vector<Value>& values)
{
    // Encoding first means a bad value fails before the file is touched.
    const std::string bytes = encodeRecord(values);
    const int record = recordCount();
    // The file is written before memory, so a failed write leaves the in-memory copy unchanged.
    writeRecord(record, bytes);
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    ++layout_.records;
    reindex(record, {});
    return record;
}

void DbfTable::update(int record, const std::vector<Value>& values)
{
    if (record < 0 || record >= recordCount() || isDeleted(record))
        fail("запись " + std::to_string(record + 1) + " не существует");
    const std::string bytes = encodeRecord(values);
    writeRecord(record, bytes);
    // The old bytes are kept so reindex can take the record out of its old buckets.
    const std::string old(rawRecord(record), size_t(layout_.recordLength));
    std::memcpy(records_.data() + size_t(record) * layout_.recordLength, bytes.data(), bytes.size());
    reindex(record, old);
    // Marks every cached order check as stale.
    ++updates_;
}

void DbfTable::remove(int record)
{
    if (record < 0 || record >= recordCount() || isDeleted(record))
        fail("запись " + std::to_string(record + 1) + " не существует");
    if (!writable())
        fail("открыта только для чтения");
    DBFHandle h = handle(dbf_);
    HookFile* f = hookFile(h->fp);
    const int ok = DBFMarkRecordDeleted(h, record, 1);
    DBFUpdateHeader(h);
    if (!ok || f->failed) {
        f->failed = false;
        fail("запись не удалена: " + f->error);
    }
    const std::string old(rawRecord(record), size_t(layout_.recordLength));
    // Setting byte 0 to '*' makes isDeleted true from now on; the record keeps its number and its
    // bytes.
    records_[size_t(record) * layout_.recordLength] = '*';
    reindex(record, old);
}

} // namespace nimbra::data
