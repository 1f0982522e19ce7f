// Memory of headless bots in secure mode: 200 bots check the test server's
// certificate (trusted through a test trust file beside the system store) and
// fly for 10 s against its universe. The server runs in a process of its own.
//
//   bots_secure_memory [--count N] [--seconds S]
//
// Last line: bot_rss_kb_per_bot=X, the growth of this process's resident
// memory from before the run's TLS configuration was built to its peak during
// the run, in KiB per bot.

#include "bench/bot_run.h"
#include "net/quic_config.h"

#include <fstream>

using namespace tervanix;

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "secure bots bench: %s\n", what.c_str());
    std::printf("bot_rss_kb_per_bot=nan\n");
    std::exit(1);
}

// This process's resident memory now ("VmRSS"), and at its peak ("VmHWM"), in KiB.
uint64_t status_kib(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
    fail("no " + field + " in /proc/self/status");
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t const count = bench::option(argc, argv, "--count", 200);
    uint64_t const seconds = bench::option(argc, argv, "--seconds", 10);
    unsigned const workers = client::headless_worker_count(count, std::thread::hardware_concurrency());

    test::TempFolder folder;
    std::filesystem::path const trust_file = folder.path() / "server-certificate.pem";
    auto server = bench::start_test_server(folder, { "--write-certificate", trust_file.string() });
    if (server.address.empty())
        fail("the test server did not start:\n" + server.process->output());

    uint64_t const rss_before = status_kib("VmRSS");
    // The game configuration of secure mode, which also trusts the test server's own certificate.
    quic::ClientSettings settings = net::game_client_settings(false);
    settings.additional_trust_file = trust_file.string();
    auto config = quic::make_client_config(std::move(settings));
    if (!config)
        fail(config.error().one_line());

    client::Args args;
    args.headless = true;
    args.count = count;
    args.seconds = double(seconds);
    // "127.0.0.1" is the name the bots present: the certificate names it.
    bench::BotRun const run = bench::run_bots(args, server.address, workers,
        client::HeadlessControls { .client_config = std::move(*config) });
    uint64_t const rss_peak = status_kib("VmHWM");
    server.process->stop();

    if (!run.result)
        fail(run.result.error().one_line() + "\n" + run.out + run.err);
    std::printf("%s%s", run.out.c_str(), run.err.c_str());
    std::printf("%llu secure bots for %llu s: resident memory %llu KiB before, %llu KiB at the peak\n",
        static_cast<unsigned long long>(count), static_cast<unsigned long long>(seconds),
        static_cast<unsigned long long>(rss_before), static_cast<unsigned long long>(rss_peak));
    std::printf("bot_rss_kb_per_bot=%.1f\n", double(rss_peak - rss_before) / double(std::max<uint64_t>(1, count)));
    return 0;
}
