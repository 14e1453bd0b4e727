// One dBASE III table file, opened for the lifetime of this object.
//
// The file is checked before anything reads it: a truncated or inconsistent
// header is refused with an error naming the file, and the file is never
// touched in that case. While open, the file is locked against other programs
// (flock: exclusive for writing, shared for reading; a POSIX lock held by
// another program is honoured too). Records are read once into memory; every
// change is written through shapelib to the file at once, the header's record
// count included, so a posted row survives the program being killed.
//
// Text is Windows-1251 on disk and UTF-8 here. Blank fields read as null.
#pragma once

#include "field_def.h"
#include "value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace nimbra::data {

// A failure of a table file or of a value that does not fit its field; the
// text names the file and is meant for the operator.
class DbfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The layout read from a file's header.
struct DbfLayout {
    std::uint32_t records = 0;
    int headerLength = 0;
    int recordLength = 0;
    std::vector<FieldDef> fields;
    std::vector<int> offsets;    // of each field inside a record (after the deletion flag)
};

// Checks a header against the file size; throws DbfError(reason) on any
// inconsistency. `head` holds at least the whole header when the file has one.
DbfLayout parseDbfHeader(std::span<const unsigned char> head, std::uint64_t fileSize);

class DbfTable {
public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens an existing file; throws DbfError (corrupt, truncated, locked, missing).
    static std::unique_ptr<DbfTable> open(const std::filesystem::path& file, Access access);
    // Creates a new empty file (Windows-1251 code-page byte) and opens it for
    // writing; throws DbfError when the file exists or cannot be written.
    static std::unique_ptr<DbfTable> create(const std::filesystem::path& file, const std::vector<FieldDef>& fields);

    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string fileName() const { return path_.filename().string(); }
    bool writable() const { return access_ == Access::ReadWrite; }
    const std::vector<FieldDef>& fields() const { return layout_.fields; }
    // Field number by name, ignoring case; -1 when absent.
    int fieldIndex(std::string_view name) const;

    // Records in the file, deleted ones included; record numbers run from 0.
    int recordCount() const { return static_cast<int>(layout_.records); }
    bool isDeleted(int record) const { return rawRecord(record)[0] == '*'; }
    Value value(int record, int field) const;

    // The live records whose field equals `key` (in stored order). The key is
    // compared in the field's own form: text for character fields, a number
    // otherwise. An index of the field is built on first use and kept up to date.
    const std::vector<int>& recordsEqual(int field, const Value& key);

    // A key of an ordering: a field number, or -1 for the record number.
    struct SortKey {
        int field;
        bool descending;
    };
    // True when the live records, in stored order, are already ordered by
    // `keys` as SQLite orders values (null, then numbers, then text by its
    // bytes); records with equal keys may stand in any order. The answer is
    // kept and extended as records are appended, so asking again after
    // appends looks only at the new records. A call log, written in time
    // order, is usually stored in its view's order.
    bool inStoredOrder(const std::vector<SortKey>& keys);

    // Appends a record (one value per field, in field order); returns its number.
    // Throws DbfError when a value does not fit its field; nothing is written then.
    int append(const std::vector<Value>& values);
    // Replaces the values of a live record.
    void update(int record, const std::vector<Value>& values);
    // Marks a record deleted (dBASE readers skip it).
    void remove(int record);

private:
    DbfTable() = default;
    const char* rawRecord(int record) const { return records_.data() + size_t(record) * layout_.recordLength; }
    std::string encodeRecord(const std::vector<Value>& values) const;
    void writeRecord(int record, const std::string& bytes);
    Value decode(const char* record, int field) const;
    std::string indexKey(const char* record, int field) const;
    std::string keyOf(int field, const Value& key) const;
    void reindex(int record, const std::string& oldBytes);
    [[noreturn]] void fail(const std::string& what) const;

    std::filesystem::path path_;
    Access access_ = Access::ReadOnly;
    int lockFd_ = -1;
    void* dbf_ = nullptr;                       // shapelib's handle (DBFHandle)
    DbfLayout layout_;
    std::vector<char> records_;                 // every record as on disk
    std::unordered_map<int, std::unordered_map<std::string, std::vector<int>>> indexes_;

    struct OrderCheck {
        std::uint64_t updates = 0;  // updates_ when the check began
        int checked = 0;            // records looked at
        int lastLive = -1;          // the last live one among them
        bool ordered = true;
    };
    // SQLite's order of two records by one field, or by a list of keys.
    int compareField(const char* a, const char* b, int field) const;
    int compareKeys(int a, int b, const std::vector<SortKey>& keys) const;
    std::unordered_map<std::string, OrderCheck> orderChecks_;  // by the keys written as text
    std::uint64_t updates_ = 0;  // changed records (appends and deletions keep an order)
};

} // namespace nimbra::data
