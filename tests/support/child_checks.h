#pragma once
// Checks inside a forked test child (a death test of the "fast" style): the
// failures are printed and the run ends with status 1, or `ok_line` is
// printed and it ends with status 0. Static destructors are skipped: the
// graphics driver's threads belong to the parent's image.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tervanix::test {

struct ChildChecks {
    std::string ok_line;
    std::vector<std::string> failures;

    void expect(bool ok, std::string what)
    {
        if (!ok)
            failures.push_back(std::move(what));
    }

    [[noreturn]] void finish()
    {
        for (auto const& failure : failures)
            std::fprintf(stderr, "FAILED: %s\n", failure.c_str());
        if (failures.empty())
            std::fprintf(stderr, "%s\n", ok_line.c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        std::_Exit(failures.empty() ? 0 : 1);
    }
};

} // namespace tervanix::test
