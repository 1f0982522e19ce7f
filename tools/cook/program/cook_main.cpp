// tervanix-cook: writes the cooked asset set.
//
//     tervanix-cook --data <game data folder> --out <assets folder>
//
// The set is cooked into "<out>.cooking" beside the assets folder and put in
// its place only when it is whole, so the assets folder never mixes two
// cooks, and files of assets that no longer exist go away with the old set.

#include "tools/cook/cook.h"

#include <cstdio>
#include <string_view>
#include <system_error>

namespace {

std::filesystem::path with_suffix(std::filesystem::path const& folder, std::string_view suffix)
{
    return folder.parent_path() / (folder.filename().string() + std::string(suffix));
}

// Replaces `out` with the folder `cooked`; an old `out` is removed only when
// it holds a manifest, that is when it is an asset set.
bool replace_folder(std::filesystem::path const& cooked, std::filesystem::path const& out)
{
    std::error_code error;
    std::filesystem::path const old = with_suffix(out, ".old");
    if (std::filesystem::exists(out, error)) {
        if (!std::filesystem::is_regular_file(out / "manifest.ron", error)) {
            std::fprintf(stderr, "cook failed: %s exists and is no asset set\n", out.c_str());
            return false;
        }
        std::filesystem::remove_all(old, error);
        std::filesystem::rename(out, old, error);
        if (error) {
            std::fprintf(stderr, "cook failed: moving %s aside: %s\n", out.c_str(), error.message().c_str());
            return false;
        }
    }
    std::filesystem::rename(cooked, out, error);
    if (error) {
        std::fprintf(stderr, "cook failed: renaming %s: %s\n", cooked.c_str(), error.message().c_str());
        return false;
    }
    std::filesystem::remove_all(old, error);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path data, out;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view const option = argv[i];
        if (option == "--data")
            data = argv[i + 1];
        else if (option == "--out")
            out = argv[i + 1];
    }
    if (data.empty() || out.empty() || !out.has_filename()) {
        std::fprintf(stderr, "usage: tervanix-cook --data <game data folder> --out <assets folder>\n");
        return 2;
    }
    std::filesystem::path const cooking = with_suffix(out, ".cooking");
    std::error_code error;
    std::filesystem::remove_all(cooking, error);
    auto const report = tervanix::cook::cook_asset_set(data, cooking);
    if (!report) {
        std::fprintf(stderr, "cook failed: %s\n", report.error().one_line().c_str());
        return 1;
    }
    if (!replace_folder(cooking, out))
        return 1;
    std::printf("cooked %zu assets, %llu bytes, into %s\n", report->assets,
        static_cast<unsigned long long>(report->bytes), out.c_str());
    return 0;
}
