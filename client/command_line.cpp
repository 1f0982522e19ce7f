/*
 * Turns the program's arguments into `Args` with CLI11, or into the text and exit status the
 * process should end with. One table of declared options feeds the parser setup, the help text and
 * the spelling tips. Flags are written into `Args` by CLI11 itself; a value option is stored by
 * its own parser, which runs inside a CLI11 validator, so `Args` fills up while the parse is still
 * running. A refusal noted by that validator is picked up again by the exception handlers, which
 * build the usage error.
 */
#include "client/command_line.h"

#include "common/debug_text.h"
#include "common/number_text.h"
#include "common/utf8.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <variant>
#include <vector>

namespace tervanix::client {

namespace {

// A value parser: stores the parsed value in `args`, or returns the reason the
// value is refused.
using StoreValue = std::function<std::optional<std::string>(Args& args, const std::string& value)>;

// The views must outlive the parse; the table below fills them from string literals. `store`
// writes its field only when it accepts the value.
struct ValueOption {
    std::string_view name;
    std::string_view value_name;
    std::string_view help;
    std::string_view default_text;            // shown in help; empty: no default
    std::vector<std::string> possible_values; // shown in help; empty: any value
    StoreValue store;
};

struct FlagOption {
    std::string_view name;
    std::string_view help;
    bool Args::*field;
};

// Why a command line is refused, as the usage error shows it.
struct Refusal {
    std::string message;
    std::optional<std::string> similar; // a declared name or value close to what was typed
    std::string_view similar_kind;      // "argument" or "value"
};

constexpr std::string_view invalid_utf8_text = "invalid UTF-8 was detected";

// What was typed, as a refusal shows it in single quotes: escaped and cut as
// every echo of outside text is; a cut value says how long it was.
std::string shown_value(std::string_view typed)
{
    std::string shown = "'" + shown_text(typed) + "'";
    if (typed.size() > shown_text_bytes)
        shown += " (" + std::to_string(typed.size()) + " bytes)";
    return shown;
}

// Text options take any valid UTF-8.
template<typename Field>
std::optional<std::string> store_text(Field& field, const std::string& value)
{
    if (!is_valid_utf8(value))
        return std::string(invalid_utf8_text);
    field = value;
    return std::nullopt;
}

// Seconds of flight: a finite number that is not negative.
std::optional<std::string> store_seconds(double& field, const std::string& value)
{
    auto parsed = parse_decimal_f64(value);
    if (!parsed)
        return parsed.error().one_line();
    // NaN has to be caught by the first test, since NaN < 0 is false. Zero is accepted.
    if (!std::isfinite(*parsed) || *parsed < 0)
        return std::string("must be a finite number of seconds that is not negative");
    field = *parsed;
    return std::nullopt;
}

// A camera distance: a finite number of metres.
std::optional<std::string> store_zoom(std::optional<double>& field, const std::string& value)
{
    auto parsed = parse_decimal_f64(value);
    if (!parsed)
        return parsed.error().one_line();
    if (!std::isfinite(*parsed))
        return std::string("must be a finite number of metres");
    field = *parsed;
    return std::nullopt;
}

// Jaro similarity of two option names or values, 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b)
{
    if (a.empty() && b.empty())
        return 1.0;
    if (a.empty() || b.empty())
        return 0.0;
    // Characters match when they are equal and at most `window` places apart.
    size_t const longest = std::max(a.size(), b.size());
    // Half the longer length less one; the guard keeps the unsigned value from wrapping when the
    // longer text has one character. For "--zom" against "--zoom" the window is 6 / 2 - 1 = 2,
    // enough for the final m at places 4 and 5 to match.
    size_t const window = longest / 2 > 0 ? longest / 2 - 1 : 0;
    std::vector<bool> a_matched(a.size()), b_matched(b.size());
    size_t matches = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        size_t const from = i > window ? i - window : 0;
        size_t const to = std::min(i + window + 1, b.size());
        for (size_t j = from; j < to; ++j) {
            if (!b_matched[j] && a[i] == b[j]) {
                a_matched[i] = b_matched[j] = true;
                ++matches;
                break;
            }
        }
    }
    if (matches == 0)
        return 0.0;
    // The matched characters of both texts are read side by side in order and each pair that
    // differs counts, so a swap of two neighbours counts 2 and is halved below. "--hsotile"
    // against "--hostile" has 9 matches and a count of 2, which gives (1 + 1 + 8/9) / 3, about
    // 0.96.
    size_t transpositions = 0;
    size_t j = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a_matched[i])
            continue;
        // Stays inside `b_matched` because both vectors hold the same number of set entries, so
        // one is left here for each matched character of a.
        while (!b_matched[j])
            ++j;
        if (a[i] != b[j])
            ++transpositions;
        ++j;
    }
    // The mean of three shares: matches in a, matches in b, and matches in the same order. "--zom"
    // against "--zoom" gives (5/5 + 5/6 + 5/5) / 3, about 0.94. The early return for no matches
    // keeps the division by m valid.
    double const m = static_cast<double>(matches);
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size())
               + (m - static_cast<double>(transpositions) / 2) / m)
        / 3.0;
}

// The candidate most like `typed`, when one is alike enough to be what was meant.
std::optional<std::string> most_similar(std::string_view typed, const std::vector<std::string>& candidates)
{
    constexpr double threshold = 0.7;
    std::optional<std::string> best;
    // Starting at the threshold lets one comparison check both the minimum and the best so far: a
    // score of exactly 0.7 is not enough, and of equal scores the earlier candidate stays.
    double best_score = threshold;
    for (const std::string& candidate : candidates) {
        double const score = jaro_similarity(typed, candidate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out += separator;
        out += item;
    }
    return out;
}

// `account_ui_choices` and `account_ui_text` treat a position in this list as the enumerator's
// value, so the variants must be listed in order and count up from 0 without gaps.
std::vector<std::string> account_ui_values()
{
    std::vector<std::string> values;
    for (std::string_view name : describe<AccountUi>().variants) {
        std::string text(name);
        // std::tolower is undefined for a negative char, hence the unsigned parameter.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        values.push_back(std::move(text));
    }
    return values;
}

// A value option that takes exactly one of the texts in `choices`.
template<typename T>
ValueOption choice_option(std::string_view name, std::string_view value_name, std::string_view help,
    std::string_view default_text, T Args::*field, std::vector<std::pair<std::string, T>> choices)
{
    std::vector<std::string> texts;
    for (const auto& choice : choices)
        texts.push_back(choice.first);
    // The leading line break is a signal: the validator in `parse_command_line` appends such a
    // reason as it stands, where others are joined with a colon.
    std::string const refusal = "\n  [possible values: " + join(texts, ", ") + "]";
    // Captures copies, because the function object is called after this function and its
    // parameters are gone. The comparison is exact, so "True" is refused where the choice is
    // "true".
    StoreValue store = [field, choices, refusal](Args& args, const std::string& value) -> std::optional<std::string> {
        for (const auto& [text, choice] : choices) {
            if (value == text) {
                args.*field = choice;
                return std::nullopt;
            }
        }
        return refusal;
    };
    return { name, value_name, help, default_text, texts, std::move(store) };
}

std::vector<std::pair<std::string, AccountUi>> account_ui_choices()
{
    std::vector<std::pair<std::string, AccountUi>> choices;
    std::vector<std::string> const texts = account_ui_values();
    for (size_t i = 0; i < texts.size(); ++i)
        choices.emplace_back(texts[i], static_cast<AccountUi>(i));
    return choices;
}

// A value option whose parser gives a Result; its error text is the reason.
template<typename Field, typename Parse>
StoreValue store_parsed(Field Args::*field, Parse parse)
{
    return [field, parse](Args& args, const std::string& value) -> std::optional<std::string> {
        auto parsed = parse(value);
        if (!parsed)
            return parsed.error().one_line();
        args.*field = std::move(*parsed);
        return std::nullopt;
    };
}

using DeclaredOption = std::variant<FlagOption, ValueOption>;

// Every option, in help order.
std::vector<DeclaredOption> declared_options()
{
    auto const text = [](auto Args::*field) {
        return [field](Args& a, const std::string& v) { return store_text(a.*field, v); };
    };
    auto const seconds = [](double Args::*field) {
        return [field](Args& a, const std::string& v) { return store_seconds(a.*field, v); };
    };
    // The defaults here are help text only. A field that no option sets keeps its initialiser in
    // `Args`, so the two have to be changed together: "30" for --seconds stands beside `seconds =
    // 30`.
    return {
        ValueOption { "--server", "SERVER", "Server override (default: packaged config, otherwise localhost:7777)", {}, {},
            text(&Args::server) },
        ValueOption { "--name", "NAME", "Development Pilot name for headless bots; graphical login is in-client", "pilot",
            {}, text(&Args::name) },
        ValueOption { "--server-name", "SERVER_NAME", "TLS name override; defaults to the hostname from --server", {}, {},
            text(&Args::server_name) },
        FlagOption { "--headless", "Run headless bots instead of opening a window (implied by --count > 1)", &Args::headless },
        ValueOption { "--count", "COUNT", {}, "1", {}, store_parsed(&Args::count, parse_decimal<uint64_t>) },
        ValueOption { "--seconds", "SECONDS", {}, "30", {}, seconds(&Args::seconds) },
        choice_option<bool>("--insecure", "INSECURE", "Accept the server's self-signed certificate", "false",
            &Args::insecure, { { "true", true }, { "false", false } }),
        FlagOption { "--dev-auth", "Explicit local-development mode for graphical account auth", &Args::dev_auth },
        choice_option<AccountUi>("--account-ui", "ACCOUNT_UI", "Select the graphical account-shell presentation",
            "tervanix", &Args::account_ui, account_ui_choices()),
        FlagOption { "--gm-duty", "Open the separate desktop GM Duty console without player login", &Args::gm_duty },
        ValueOption { "--cruise-seconds", "CRUISE_SECONDS",
            "Seconds each bot flies straight out on a seeded bearing before looping", "8", {},
            seconds(&Args::cruise_seconds) },
        ValueOption { "--assets", "ASSETS", "Cooked assets override (default: beside the executable, then repo assets)",
            {}, {},
            [](Args& a, const std::string& v) -> std::optional<std::string> {
                a.assets = std::filesystem::path(v);
                return std::nullopt;
            } },
        FlagOption { "--autopilot", "Graphical client flies the bot pattern by itself (demos, screenshots)", &Args::autopilot },
        ValueOption { "--camera", "CAMERA", "Start with a detached camera at \"x,y\" (toggle with C; arrows pan)", {}, {},
            store_parsed(&Args::camera, parse_camera_position) },
        ValueOption { "--zoom", "ZOOM", "Initial camera distance in metres", {}, {},
            [](Args& a, const std::string& v) { return store_zoom(a.zoom, v); } },
        FlagOption { "--hostile", "Bots (and the graphical `--autopilot`) chase and shoot the nearest ship", &Args::hostile },
        FlagOption { "--miner", "Bots (and the graphical `--autopilot`) mine the nearest field and sell at the station",
            &Args::miner },
        FlagOption { "--jumper", "Bots (and graphical autopilot) warp to gates and jump along the chain", &Args::jumper },
    };
}

// Leaves out the parts that are empty: --count, which has no help, shows just "[default: 1]".
std::string help_description(const ValueOption& option)
{
    std::string text(option.help);
    auto const append = [&](std::string_view piece) {
        if (!text.empty())
            text += ' ';
        text += piece;
    };
    if (!option.default_text.empty())
        append("[default: " + std::string(option.default_text) + "]");
    if (!option.possible_values.empty())
        append("[possible values: " + join(option.possible_values, ", ") + "]");
    return text;
}

std::string usage_error_text(const Refusal& refusal)
{
    std::string text = "error: " + refusal.message + "\n";
    if (refusal.similar)
        text += "\n  tip: a similar " + std::string(refusal.similar_kind) + " exists: '" + *refusal.similar + "'\n";
    text += "\nUsage: client [OPTIONS]\n\nFor more information, try '--help'.\n";
    return text;
}

// The refusal for arguments no option takes: the first one is named, with the
// declared option most like it.
Refusal unexpected_argument(const CLI::App& app, const std::vector<std::string>& option_names)
{
    std::vector<std::string> const extras = app.remaining();
    std::string const first = extras.empty() ? std::string() : extras.front();
    Refusal refusal { "unexpected argument " + shown_value(first) + " found", std::nullopt, "argument" };
    // Only a long option gets a tip. The part from '=' on is cut first, so "--zom=5" is compared
    // as "--zom" and leads to "--zoom"; without '=' the whole text stays.
    if (first.starts_with("--")) {
        std::string_view typed(first);
        typed = typed.substr(0, typed.find('='));
        refusal.similar = most_similar(typed, option_names);
    }
    return refusal;
}

} // namespace

std::string account_ui_text(AccountUi value)
{
    return account_ui_values().at(static_cast<size_t>(value));
}

Result<CameraPosition> parse_camera_position(std::string_view text)
{
    // Splits at the first comma, so "1,2,3" leaves "2,3" for the second number's parser. x is
    // parsed first, so its message is the one returned when both halves are bad.
    size_t const comma = text.find(',');
    if (comma == std::string_view::npos)
        return make_error("expected x,y");
    CameraPosition position;
    position.x = TRY(parse_decimal_f64(trim_unicode_whitespace(text.substr(0, comma))));
    position.y = TRY(parse_decimal_f64(trim_unicode_whitespace(text.substr(comma + 1))));
    // "inf" and "NaN" parse as floats, but no camera can stand there.
    if (!std::isfinite(position.x) || !std::isfinite(position.y))
        return make_error("x and y must be finite numbers");
    return position;
}

// The validators hold references to `args`, `value_refusal` and the entries of `options`, so those
// locals have to stay in place until `app.parse` is done. On a refusal the partly filled `args` is
// dropped and the caller gets the exit alone.
std::expected<Args, CommandLineExit> parse_command_line(std::span<const std::string> arguments)
{
    Args args;
    std::optional<Refusal> value_refusal;

    CLI::App app { std::string(client_about_text), "client" };
    app.set_help_flag("-h,--help", "Print help");
    app.get_formatter()->column_width(40);

    // --help is declared to CLI11 directly and is not in the option table, so it is added by hand
    // to take part in the tips.
    std::vector<std::string> option_names { "--help" };
    std::vector<DeclaredOption> const options = declared_options();
    // Sized once up front: CLI11 keeps a reference to each element, and growing the vector would
    // leave them dangling. The raw text is not read again; the validators put the parsed values
    // into `args`.
    std::vector<std::string> raw_values(options.size());

    for (size_t index = 0; index < options.size(); ++index) {
        if (const auto* flag = std::get_if<FlagOption>(&options[index])) {
            // With the override disabled, "--headless=false" is refused and ends in the general
            // ParseError handler.
            app.add_flag(std::string(flag->name), args.*(flag->field), std::string(flag->help))->disable_flag_override();
            option_names.emplace_back(flag->name);
            continue;
        }
        const ValueOption& option = std::get<ValueOption>(options[index]);
        option_names.emplace_back(option.name);

        std::string const label = std::string(option.name) + " <" + std::string(option.value_name) + ">";
        // CLI11 takes an empty result as acceptance and throws a ValidationError for other text.
        // Storing happens here as a side effect, so checking and converting a value are one step.
        auto check = [&args, &value_refusal, &option, label](std::string& value) -> std::string {
            std::optional<std::string> const reason = option.store(args, value);
            if (!reason)
                return {};
            std::optional<std::string> similar;
            // Only choice options offer a tip: "tru" for --insecure scores (3/3 + 3/4 + 3/3) / 3,
            // about 0.92, against "true".
            if (!option.possible_values.empty())
                similar = most_similar(value, option.possible_values);
            std::string message = "invalid value " + shown_value(value) + " for '" + label + "'";
            message += reason->starts_with('\n') ? *reason : ": " + *reason;
            // Kept aside because the exception carries just text, and the tip would be lost with
            // it.
            value_refusal = Refusal { message, similar, "value" };
            return message;
        };
        app.add_option(std::string(option.name), raw_values[index], help_description(option))
            ->option_text("<" + std::string(option.value_name) + ">")
            ->type_name(std::string(option.value_name))
            ->check(CLI::Validator(check, "", ""));
    }

    // The handlers run from special to general: the help, validation and extras exceptions derive
    // from ParseError, whose handler would swallow them if it came first.
    try {
        std::vector<const char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        // CLI11 treats the first entry as the program's name, so there must be one even when the
        // caller passes nothing.
        if (argv.empty())
            argv.push_back("client");
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        return std::unexpected(CommandLineExit { help_exit_status, app.help() });
    } catch (const CLI::ValidationError& error) {
        Refusal refusal = value_refusal.value_or(Refusal { error.what(), std::nullopt, {} });
        return std::unexpected(CommandLineExit { usage_error_exit_status, usage_error_text(refusal) });
    } catch (const CLI::ExtrasError&) {
        return std::unexpected(CommandLineExit { usage_error_exit_status, usage_error_text(unexpected_argument(app, option_names)) });
    } catch (const CLI::ParseError& error) {
        return std::unexpected(CommandLineExit { usage_error_exit_status, usage_error_text(Refusal { error.what(), std::nullopt, {} }) });
    }
    return args;
}

} // namespace tervanix::client
