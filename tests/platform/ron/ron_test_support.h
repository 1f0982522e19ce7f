#pragma once
// Helpers shared by the RON reader tests.

#include "common/record.h"
#include "platform/ron/ron_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tervanix::ron_test {

using ron::ReadSettings;

// A record of one field `v`, to try one value kind at a time: "(v: 5)".
template<typename T>
struct Box {
    T v {};
    bool operator==(const Box&) const = default;
};

template<typename T>
constexpr auto tervanix_describe(Tag<Box<T>>)
{
    return record_description<Box<T>>("Box", RecordForm::named, field("v", &Box<T>::v));
}

inline ReadSettings with_extensions(uint8_t extensions, ReadSettings settings = {})
{
    settings.extensions = extensions;
    return settings;
}

inline ReadSettings with_limit(uint32_t limit, ReadSettings settings = {})
{
    settings.nesting_limit = limit;
    return settings;
}

// "ok", or the printed error with its span.
template<typename T>
std::string outcome(std::string_view text, const ReadSettings& settings = {})
{
    auto result = ron::read_text<T>(text, settings);
    return result ? std::string("ok") : result.error().to_string();
}

// The value read, failing the test when the text does not read.
template<typename T>
T read_ok(std::string_view text, const ReadSettings& settings = {})
{
    auto result = ron::read_text<T>(text, settings);
    if (!result) {
        ADD_FAILURE() << "reading " << text << " failed: " << result.error().to_string();
        return T {};
    }
    return *std::move(result);
}

// A case of a table: a document and what reading it gives ("ok" or the
// printed error).
struct Case {
    std::string text;
    std::string expected;
};

template<typename T>
void expect_outcomes(const std::vector<Case>& cases, const ReadSettings& settings = {})
{
    for (auto const& c : cases)
        EXPECT_EQ(outcome<T>(c.text, settings), c.expected) << "document: " << c.text;
}

} // namespace tervanix::ron_test
