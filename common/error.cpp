/*
 * Builds chains of error messages and prints them. A chain starts with one line, each added
 * context goes in front of it, and the two printers walk it from the outermost message to the root
 * cause.
 */
#include "common/error.h"

namespace tervanix {

Error Error::msg(std::string message)
{
    return Error(std::move(message));
}

Error Error::context(std::string line) &&
{
    // The front is the outermost message, so new context goes there and the root cause stays last.
    m_chain.insert(m_chain.begin(), std::move(line));
    return std::move(*this);
}

Error& Error::add_context(std::string line) &
{
    m_chain.insert(m_chain.begin(), std::move(line));
    return *this;
}

std::string Error::one_line() const
{
    std::string out;
    for (size_t i = 0; i < m_chain.size(); ++i) {
        if (i != 0)
            out += ": ";
        out += m_chain[i];
    }
    return out;
}

// Writes `text` with every line after the first indented by `indent`, so a
// multi-line cause stays inside its own block.
static void append_indented(std::string& out, std::string_view text, std::string_view indent)
{
    for (char c : text) {
        out += c;
        if (c == '\n')
            out += indent;
    }
}

std::string Error::multi_line() const
{
    std::string out = m_chain.front();
    if (m_chain.size() == 1)
        return out;
    out += "\n\nCaused by:";
    size_t const causes = m_chain.size() - 1;
    for (size_t i = 1; i < m_chain.size(); ++i) {
        out += '\n';
        if (causes == 1) {
            out += "    ";
            append_indented(out, m_chain[i], "    ");
        } else {
            // Numbering starts at 0 for the cause just under the top message. Later lines of a
            // cause are padded to the prefix width: 7 spaces for cause 0, 8 from cause 10 on.
            std::string prefix = "    " + std::to_string(i - 1) + ": ";
            out += prefix;
            append_indented(out, m_chain[i], std::string(prefix.size(), ' '));
        }
    }
    return out;
}

} // namespace tervanix
