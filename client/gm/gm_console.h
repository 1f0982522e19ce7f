#pragma once
// The duty console's state and rules, apart from drawing: the duty status it
// shows, how the worker's reports change it, the pairing code field, the
// command queue offers, the arrow-key camera and the possessed NPC's
// steering, and the pilot action draft. The screens (gm_console_ui.h) read
// this state and return the operator's actions; the frame applies them here.
//
//     for (auto event : drained events) apply_gm_duty_event(console, event, now);
//     pan_gm_camera(console, keys, orbit_distance, now);
//     steer_gm_npc(console, possession_keys, ui_wants_keyboard, now);

#include "client/gm/gm_duty_worker.h"
#include "client/gm/gm_world_view.h"
#include "common/channel.h"
#include "net/gm_messages.h"

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tervanix::client {

using GmClock = std::chrono::steady_clock;

// The minimum time between two camera moves from the arrow keys, and between
// two NPC inputs.
inline constexpr auto GM_REPEAT_INTERVAL = std::chrono::milliseconds(55);
// The arrow-key camera step uses the time since the last move, capped here.
inline constexpr double GM_CAMERA_DT_CAP = 0.1;
inline constexpr int64_t GM_CAMERA_LIMIT_CM = 2'000'000'000;
inline constexpr std::string_view GM_QUEUE_BUSY_NOTICE = "Duty command queue is busy";

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

namespace gm_status {
struct Ready { };
struct Connecting { };
struct Pairing { };
struct Reconnecting { };
struct OnDuty {
    net::GmPresenceProjection presence;
};
struct Refused {
    std::string message;
    net::GmRefusalCode code = net::GmRefusalCode::ProtocolVersion;
};
struct Revoked {
    net::GmRefusalCode code = net::GmRefusalCode::ProtocolVersion;
};
struct ConnectionLost { };
struct EndingDuty { };
struct DutyEnded { };
} // namespace gm_status

using GmDutyStatus = std::variant<gm_status::Ready, gm_status::Connecting, gm_status::Pairing,
    gm_status::Reconnecting, gm_status::OnDuty, gm_status::Refused, gm_status::Revoked, gm_status::ConnectionLost,
    gm_status::EndingDuty, gm_status::DutyEnded>;

std::string_view gm_status_label(const GmDutyStatus& status);
Rgb gm_status_color(const GmDutyStatus& status);
// Input is closed while a connect, bootstrap or end of duty is under way.
bool gm_input_open(const GmDutyStatus& status);

std::string_view gm_refusal_code_name(net::GmRefusalCode code);
std::string_view gm_possession_end_name(net::GmPossessionEndReason reason);
std::string_view gm_support_action_label(net::GmSupportAction action);
std::string_view gm_action_outcome_label(net::GmActionOutcome outcome);
bool gm_has_capability(const net::GmPresenceProjection& presence, net::GmCapability capability);

// The console's ends of the queues to and from the worker.
struct GmDutyQueues {
    Receiver<GmDutyEvent> events;
    Receiver<net::GmServerMessage> world_feed;
    Sender<GmDutyCommand> commands;
};

struct GmPendingAction {
    std::string request_id;
    net::PilotId pilot;
    net::GmSupportAction action = net::GmSupportAction::Rescue;
    bool operator==(const GmPendingAction&) const = default;
};

struct GmActionResult {
    std::string request_id;
    net::PilotId pilot;
    net::GmSupportAction action = net::GmSupportAction::Rescue;
    net::GmActionOutcome outcome = net::GmActionOutcome::Applied;
};

// A Rescue or Repair waiting for the operator's reason and confirmation.
struct GmPilotActionDraft {
    std::string target;                                     // the pilot's name
    std::vector<std::pair<std::string, std::string>> rows;  // (value, label), copied when the draft was made
    std::string reason;
    net::PilotId pilot;
    net::GmSupportAction action = net::GmSupportAction::Rescue;
};

struct GmDutyConsole {
    GmObservedZone world;
    std::optional<net::NpcId> selected_npc;
    bool possessing = false;
    net::NpcId possessed_npc;
    std::optional<net::GmCameraPosition> pointer_ground_cm;
    GmDutyQueues duty;
    std::string server_address; // shown
    bool insecure = false;      // shown as a marker while the certificate is not judged
    std::string pairing_text;   // as typed; wiped once submitted
    bool pairing_masked = false; // the field shows dots once a code was submitted
    std::optional<GmPilotActionDraft> action_draft;
    std::optional<GmPendingAction> pending_action;
    std::optional<GmActionResult> last_action_result;
    std::optional<std::string> notice;
    GmDutyStatus status = gm_status::Ready {};
    std::optional<GmClock::time_point> presence_healthy_at;
    bool was_on_duty = false;
    std::optional<uint32_t> selection;
    GmClock::time_point last_camera_send;
    GmClock::time_point last_npc_input_send;
    GmWorldView view;
    double map_range_m = 4000.0;
    net::GmSequence camera_sequence;
    net::GmSequence npc_input_sequence;
    net::GmSequence action_sequence;
    uint8_t system_slot = 1;
    bool tactical_map_open = false;
    bool possession_requested = false;

    GmDutyConsole() = default;
    GmDutyConsole(GmDutyConsole&&) noexcept = default;
    GmDutyConsole& operator=(GmDutyConsole&&) noexcept = default;
    ~GmDutyConsole(); // wipes the pairing text
};

// A console in its first state; the repeat clocks start as if their last
// send had just become due.
GmDutyConsole make_gm_duty_console(GmDutyQueues queues, std::string server_address, bool insecure, GmWorldView view,
    GmClock::time_point now);

// Offers a command without waiting: true when queued (the notice clears);
// false sets the busy notice (a Pair's code is wiped with the dropped command).
bool enqueue_gm_duty_command(GmDutyConsole& console, GmDutyCommand command);

// The "Enter Duty" action.
void submit_gm_pairing_code(GmDutyConsole& console);

// Letters and digits only, upper case, at most 20, a hyphen after every
// fifth that is followed by another.
std::string format_pairing_code_input(std::string_view text);

// Handles one report of the worker.
void apply_gm_duty_event(GmDutyConsole& console, GmDutyEvent event, GmClock::time_point now);
// Applies a server message to the observed zone; the notice it calls for.
std::optional<std::string> apply_gm_server_message(GmDutyConsole& console, const net::GmServerMessage& message);
// Keeps the selection while its record exists, else clears it with the draft.
void revalidate_gm_selection(GmDutyConsole& console);
// Empties the observed zone (observing off).
void clear_observed_zone(GmDutyConsole& console);
// Drains the event queue and the world feed.
void drain_gm_duty_queues(GmDutyConsole& console, GmClock::time_point now);

struct GmArrowKeys {
    bool left = false, right = false, up = false, down = false;
};

// The camera after one arrow-key step: the direction normalised, the step
// distance × 150 × dt (dt within 0..0.1 s), each axis rounded and clamped to
// ±2,000,000,000 cm (not a number: 0). None when no direction is held.
std::optional<net::GmCameraPosition> gm_camera_step(net::GmCameraPosition camera, const GmArrowKeys& keys,
    double orbit_distance_m, double dt_seconds);

// Arrow-key panning: at most once per 55 ms, with the time since the last move
// as dt. Returns the new camera when a MoveCamera was queued.
std::optional<net::GmCameraPosition> pan_gm_camera(GmDutyConsole& console, const GmArrowKeys& keys,
    double orbit_distance_m, GmClock::time_point now);

// Possessed NPC steering: one NpcInput at most every 55 ms while possessing on
// duty with the capability; a full queue drops it without a notice. True when
// an input was built.
bool steer_gm_npc(GmDutyConsole& console, const net::GmControlKeys& keys, bool ui_wants_keyboard,
    GmClock::time_point now);

// The observer controls: leave the current view, then queue Observe or DetachObserver.
void observe_gm_system(GmDutyConsole& console);
void detach_gm_observer(GmDutyConsole& console);
void possess_selected_npc(GmDutyConsole& console);
void release_gm_npc(GmDutyConsole& console);
// Selection by a click; drops the draft when the selection changed.
void select_gm_entity(GmDutyConsole& console, std::optional<uint32_t> net_id);

// A reason is valid when it is not empty, has no leading or trailing white
// space and is at most 1024 bytes.
bool gm_reason_valid(std::string_view reason);
inline constexpr size_t GM_REASON_MAX_BYTES = 1024;
// "Confirm action": queues PilotAction with a fresh request id; the draft
// comes back when the queue is full. True when queued.
bool confirm_gm_pilot_action(GmDutyConsole& console);

} // namespace tervanix::client
