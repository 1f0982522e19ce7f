#pragma once
// Harness of the binary asset tests: mutation tables run through the real
// load operation on a file, and truncation of a valid file at every length.

#include "assetfmt/binary_file.h"
#include "tests/support/asset_writers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tervanix {

// The error chain of a failed result, or a marker when it succeeded.
template<typename T>
std::vector<std::string> chain_of(Result<T> const& result)
{
    if (result)
        return { "<succeeded>" };
    return result.error().chain();
}

// One way to spoil a valid file: change the record before it is written, the
// bytes after, or both. `chain` is what must follow "reading {path}".
template<typename Record>
struct Mutation {
    std::string name;
    std::function<void(Record&)> edit_record;
    std::function<void(WrittenAsset&)> edit_bytes;
    std::vector<std::string> chain;
};

template<typename Record>
using LoadFile = Result<Record> (*)(std::filesystem::path const&);
template<typename Record>
using WriteRecord = WrittenAsset (*)(Record const&);

template<typename Record>
void expect_mutations(Record const& valid, WriteRecord<Record> write, LoadFile<Record> load,
    std::vector<Mutation<Record>> const& mutations)
{
    TempDir dir;
    for (auto const& mutation : mutations) {
        SCOPED_TRACE(mutation.name);
        Record record = valid;
        if (mutation.edit_record)
            mutation.edit_record(record);
        WrittenAsset written = write(record);
        if (mutation.edit_bytes)
            mutation.edit_bytes(written);
        auto const path = dir.write("asset", written.bytes);
        std::vector<std::string> expected { "reading " + path.string() };
        expected.insert(expected.end(), mutation.chain.begin(), mutation.chain.end());
        EXPECT_EQ(chain_of(load(path)), expected);
    }
}

// A valid file reads back equal through the load operation, also with bytes
// after its last field.
template<typename Record>
void expect_round_trip(Record const& valid, WriteRecord<Record> write, LoadFile<Record> load)
{
    TempDir dir;
    WrittenAsset written = write(valid);
    auto const loaded = load(dir.write("asset", written.bytes));
    ASSERT_TRUE(loaded) << loaded.error().one_line();
    EXPECT_EQ(*loaded, valid);

    written.bytes.insert(written.bytes.end(), { 0xDE, 0xAD, 0xBE, 0xEF, 0 });
    auto const with_tail = load(dir.write("tail", written.bytes));
    ASSERT_TRUE(with_tail) << with_tail.error().one_line();
    EXPECT_EQ(*with_tail, valid);
}

// Every strict prefix of a valid file ends in a short read: through the
// reader for each length, and through the load operation at each named field.
template<typename Record>
void expect_every_truncation_fails(Record const& valid, WriteRecord<Record> write, LoadFile<Record> load)
{
    WrittenAsset const written = write(valid);
    for (size_t length = 0; length < written.bytes.size(); ++length) {
        MemorySource source(std::span(written.bytes).first(length));
        BinaryReader reader(source);
        auto const result = Record::read_from(reader);
        ASSERT_EQ(chain_of(result), std::vector<std::string> { "failed to fill whole buffer" }) << "length " << length;
    }
    TempDir dir;
    for (auto const& [field, offset] : written.offsets) {
        if (offset >= written.bytes.size())
            continue;
        SCOPED_TRACE("cut at " + field);
        auto const path = dir.write("cut", std::span(written.bytes).first(offset));
        EXPECT_EQ(chain_of(load(path)),
            (std::vector<std::string> { "reading " + path.string(), "failed to fill whole buffer" }));
    }
}

// A validation's message for a record changed by `edit` (empty when it passes).
template<typename Record, typename Validate, typename Edit>
std::string first_broken_rule(Record record, Validate validate, Edit edit)
{
    edit(record);
    auto const result = validate(record);
    return result ? std::string() : result.error().one_line();
}

inline float const nan_value = std::numeric_limits<float>::quiet_NaN();
inline float const infinity = std::numeric_limits<float>::infinity();

} // namespace tervanix
