// The cost of baking new letters into the interface's font atlas: the first
// bake of the starting letters, against a rebake that adds the letters of one
// chat line of CJK to an atlas already holding two hundred asked-for letters,
// as a chat of CJK lines arriving one a second makes (the rebake is all of
// the atlas, so a line's new letters cost what the whole atlas costs).
//
// Last line: letters_rebake_ms=X first_bake_ms=Y rebake_over_first_bake=Z.

#include "bench/bench_report.h"
#include "client/ui/ui_fonts.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>

namespace tervanix::bench {

namespace {

std::string utf8_of(char32_t code)
{
    return { char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F)) };
}

// `count` CJK letters from `first` on.
std::string cjk_line(char32_t first, int count)
{
    std::string line;
    for (int i = 0; i < count; ++i)
        line += utf8_of(first + char32_t(i));
    return line;
}

void first_bake(benchmark::State& state)
{
    for (auto _ : state) {
        ImGuiContext* context = ImGui::CreateContext();
        client::install_ui_fonts();
        client::apply_pending_ui_fonts();
        benchmark::DoNotOptimize(ImGui::GetIO().Fonts->TexWidth);
        ImGui::DestroyContext(context);
    }
}
BENCHMARK(first_bake)->Unit(benchmark::kMillisecond)->Iterations(3);

void rebake_for_a_line(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    client::install_ui_fonts();
    client::bake_letters_of(cjk_line(0x4E00, 200));
    client::apply_pending_ui_fonts();
    char32_t next = 0x5000;
    for (auto _ : state) {
        // One line's new letters, baked at once as typed letters are (drawn
        // ones wait for the bake interval, which this loop does not let pass).
        client::bake_typed_letters_of(cjk_line(next, 20));
        next += 20;
        client::apply_pending_ui_fonts();
        benchmark::DoNotOptimize(ImGui::GetIO().Fonts->TexWidth);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(rebake_for_a_line)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

} // namespace tervanix::bench

int main(int argc, char** argv)
{
    auto const seconds = tervanix::bench::run_benchmarks(argc, argv);
    auto const find = [&](const char* name) {
        auto found = seconds.find(name);
        return found == seconds.end() ? -1.0 : found->second * 1000;
    };
    double const rebake = find("rebake_for_a_line/iterations:5");
    double const first = find("first_bake/iterations:3");
    if (rebake < 0 || first < 0) {
        std::printf("letters_rebake_ms=nan first_bake_ms=nan rebake_over_first_bake=nan\n");
        return 1;
    }
    std::printf("letters_rebake_ms=%.1f first_bake_ms=%.1f rebake_over_first_bake=%.2f\n", rebake, first, rebake / first);
    return 0;
}
