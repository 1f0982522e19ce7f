// tervanix-cook: writes the cooked asset set.
//
//     tervanix-cook --data <game data folder> --out <assets folder>

#include "tools/cook/cook.h"

#include <cstdio>
#include <string_view>

// Returns 0 when the cook succeeds, 1 when it fails and 2 when either folder is not given.
int main(int argc, char** argv)
{
    std::filesystem::path data, out;
    // Options are read in pairs: an unknown one is skipped with its value, a last word without a
    // value is ignored, and a repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const option = argv[i];
        if (option == "--data")
            data = argv[i + 1];
        else if (option == "--out")
            out = argv[i + 1];
    }
    if (data.empty() || out.empty()) {
        std::fprintf(stderr, "usage: tervanix-cook --data <game data folder> --out <assets folder>\n");
        return 2;
    }
    auto const report = tervanix::cook::cook_into_folder(data, out);
    if (!report) {
        std::fprintf(stderr, "cook failed: %s\n", report.error().one_line().c_str());
        return 1;
    }
    std::printf("cooked %zu assets, %llu bytes, into %s\n", report->assets,
        static_cast<unsigned long long>(report->bytes), out.c_str());
    return 0;
}
