#pragma once
// Error chains and Result<T>.
//
// An Error is a chain of context lines, outermost first: "parsing hulls.ron"
// caused by "3:7: Expected comma". It prints in two forms:
//   one_line():   "parsing hulls.ron: 3:7: Expected comma"
//   multi_line(): "parsing hulls.ron\n\nCaused by:\n    3:7: Expected comma"
// Every operation that can fail returns Result<T>; TRY() hands the error up.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervanix {

class Error {
public:
    // An error with one message and no cause.
    static Error msg(std::string message);

    // Wraps this error in an outer context line ("loading assets/manifest.ron").
    Error context(std::string line) &&;
    Error& add_context(std::string line) &;

    // Outermost message first, root cause last; never empty.
    const std::vector<std::string>& chain() const { return m_chain; }
    const std::string& message() const { return m_chain.front(); }
    const std::string& root_cause() const { return m_chain.back(); }

    // "outer: cause: root".
    std::string one_line() const;
    // The top message; when there are causes, a blank line, "Caused by:" and the
    // causes indented one per line, numbered when there are several.
    std::string multi_line() const;

    bool operator==(const Error&) const = default;

private:
    explicit Error(std::string message) { m_chain.push_back(std::move(message)); }
    std::vector<std::string> m_chain;
};

template<typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> make_error(std::string message)
{
    return std::unexpected(Error::msg(std::move(message)));
}

// Adds a context line to a failed result and passes a successful one through.
template<typename T>
Result<T> with_context(Result<T>&& result, std::string_view line)
{
    if (!result)
        return std::unexpected(std::move(result).error().context(std::string(line)));
    return std::move(result);
}

} // namespace tervanix

// TRY(expr): evaluates a Result; on failure returns its error from the calling
// function, otherwise yields the value. (GNU statement expression, as g++ and
// clang both support.)
#define TRY(expression)                                                     \
    ({                                                                      \
        auto&& _tervanix_try_result = (expression);                         \
        if (!_tervanix_try_result) [[unlikely]]                             \
            return std::unexpected(std::move(_tervanix_try_result).error());\
        *std::move(_tervanix_try_result);                                   \
    })
