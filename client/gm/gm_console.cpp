/*
 * Turns the duty worker's reports and the operator's input into changes of one GmDutyConsole, and
 * queues the operator's commands for the worker. Reports come in through drain_gm_duty_queues:
 * events pass through apply_gm_duty_event, which separates server messages from session changes,
 * while world feed messages go straight to the observed zone. The selection is checked again after
 * a zone message, because the record it points at may be gone. Commands are offered without
 * waiting, so a full queue is an ordinary outcome; the camera and the pending action change only
 * after their command was queued. The current time is passed in as `now`, and the repeat limits
 * compare it with the times stored in the console.
 */
#include "client/gm/gm_console.h"

#include "common/utf8.h"

#include <cmath>

namespace tervanix::client {

namespace {

namespace gs = net::gm_server;

// Indexed by the numeric value of GmActionOutcome in gm_action_outcome_label, so the order here
// has to follow the enum.
constexpr std::array<std::string_view, 5> outcome_labels { "Applied", "Already applied", "Refused", "Conflict",
    "Unavailable" };

void wipe_text(std::string& text)
{
    // The overwrite has to come before clear(): clear() only sets the length to zero, which would
    // leave the characters in the buffer and give wipe_bytes a size of 0.
    wipe_bytes(text.data(), text.size());
    text.clear();
}

int64_t clamp_camera_cm(double value)
{
    // Not-a-number is handled first because std::clamp would pass it through, and converting it to
    // an integer is undefined behaviour.
    if (std::isnan(value))
        return 0;
    // Clamping is done while the value is still a double, so an infinite or huge value is brought
    // into range before the cast to int64_t could overflow.
    return static_cast<int64_t>(std::clamp(std::round(value), -double(GM_CAMERA_LIMIT_CM), double(GM_CAMERA_LIMIT_CM)));
}

// What the console drops on leaving duty.
void leave_duty(GmDutyConsole& console)
{
    // The status, the notice, the pairing text and the sequence counters are not touched here;
    // apply_gm_duty_event has already set the status when it calls this.
    clear_observed_zone(console);
    console.view.visuals.clear();
    console.selection.reset();
    console.selected_npc.reset();
    console.possessing = false;
    console.possession_requested = false;
    console.pointer_ground_cm.reset();
    console.action_draft.reset();
    console.pending_action.reset();
    console.last_action_result.reset();
}

// The state is taken by value so that the presence and the refusal message can be moved out of it.
// Connecting, Pairing and Reconnecting leave was_on_duty and presence_healthy_at as they were,
// while Ended, Refused and Revoked reset both.
void apply_session(GmDutyConsole& console, GmSessionState state, GmClock::time_point now)
{
    std::visit(
        [&](auto& s) {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (std::is_same_v<S, gm_session::Ended>) {
                console.status = gm_status::DutyEnded {};
                console.presence_healthy_at.reset();
                console.was_on_duty = false;
            } else if constexpr (std::is_same_v<S, gm_session::Connecting>) {
                console.status = gm_status::Connecting {};
            } else if constexpr (std::is_same_v<S, gm_session::Pairing>) {
                console.status = gm_status::Pairing {};
            } else if constexpr (std::is_same_v<S, gm_session::Reconnecting>) {
                console.status = gm_status::Reconnecting {};
            } else if constexpr (std::is_same_v<S, gm_session::OnDuty>) {
                console.status = gm_status::OnDuty { std::move(s.presence) };
                console.was_on_duty = true;
                console.presence_healthy_at = now;
            } else if constexpr (std::is_same_v<S, gm_session::Refused>) {
                console.status = gm_status::Refused { std::move(s.message), s.code };
                console.presence_healthy_at.reset();
                console.was_on_duty = false;
            } else {
                // Reached for Revoked alone, since the other six alternatives are tested above. A
                // new session state needs its own branch, or it would end up here.
                console.status = gm_status::Revoked { s.code };
                console.presence_healthy_at.reset();
                console.was_on_duty = false;
            }
        },
        state);
}

// Possession and pilot action messages are handled completely here and return early, each with its
// own notice. Everything else goes on to the observed zone.
void apply_server_event(GmDutyConsole& console, const net::GmServerMessage& message, GmClock::time_point now)
{
    if (auto const* started = std::get_if<gs::NpcPossessionStarted>(&message)) {
        // The selection follows the possessed NPC if the zone has a record for it. Without such a
        // record the selection stays empty while selected_npc is set, and the next
        // revalidate_gm_selection clears selected_npc as well.
        console.selection.reset();
        for (auto const& [net_id, record] : console.world.records)
            if (gm_record_npc(record) == started->npc) {
                console.selection = net_id;
                break;
            }
        console.selected_npc = started->npc;
        console.possessing = true;
        console.possessed_npc = started->npc;
        console.possession_requested = false;
        // Input numbering starts again with each possession.
        console.npc_input_sequence = {};
        // Set back by one full interval, so steer_gm_npc may send at this same `now`: the
        // difference is exactly 55 ms, which is not below the limit.
        console.last_npc_input_send = now - GM_REPEAT_INTERVAL;
        console.notice = "Possessing NPC #" + std::to_string(started->npc.value);
        return;
    }
    if (auto const* ended = std::get_if<gs::NpcPossessionEnded>(&message)) {
        // An end reported for a different NPC leaves the current possession running.
        if (console.possessed_npc == ended->npc)
            console.possessing = false;
        console.possession_requested = false;
        console.notice = "NPC #" + std::to_string(ended->npc.value) + " released ("
            + std::string(gm_possession_end_name(ended->reason)) + ")";
        return;
    }
    if (auto const* result = std::get_if<gs::PilotActionResult>(&message)) {
        // The comparison covers request id, pilot and action together, so a result for an earlier
        // request does not end the wait for the present one. It is still shown as the last result.
        GmPendingAction const answered { result->request_id, result->pilot, result->action };
        if (console.pending_action == answered)
            console.pending_action.reset();
        console.last_action_result = GmActionResult { result->request_id, result->pilot, result->action, result->outcome };
        console.notice = std::string(gm_support_action_label(result->action)) + " for Pilot #"
            + std::to_string(result->pilot.value) + ": " + std::string(gm_action_outcome_label(result->outcome));
        return;
    }
    // A refusal ends both waits, whichever request it answers; otherwise the console would go on
    // waiting for a possession or a result.
    if (std::holds_alternative<gs::Refused>(message)) {
        console.possession_requested = false;
        console.pending_action.reset();
    }
    // For messages other than a refusal this returns nothing, which also clears the notice shown
    // so far.
    console.notice = apply_gm_server_message(console, message);
    revalidate_gm_selection(console);
}

} // namespace

std::string_view gm_status_label(const GmDutyStatus& status)
{
    // Indexed by the position of the alternative in GmDutyStatus: OnDuty is number 4 and gives "On
    // duty". Reordering the variant means reordering this table and the one in gm_status_color.
    static constexpr std::array<std::string_view, 10> labels { "Ready", "Connecting", "Pairing", "Reconnecting",
        "On duty", "Refused", "Revoked", "Connection lost", "Ending duty", "Duty ended" };
    return labels[status.index()];
}

Rgb gm_status_color(const GmDutyStatus& status)
{
    static constexpr Rgb light { 220, 220, 220 }, blue { 173, 216, 230 }, green { 108, 190, 132 },
        amber { 220, 176, 82 }, red { 220, 96, 88 };
    // Same order as the labels. The four blue entries are the states in which gm_input_open
    // returns false.
    static constexpr std::array<Rgb, 10> colors { light, blue, blue, blue, green, amber, red, red, blue, light };
    return colors[status.index()];
}

bool gm_input_open(const GmDutyStatus& status)
{
    // Lists the closed states, so a status added to the variant counts as open unless it is named
    // here.
    return !std::holds_alternative<gm_status::Connecting>(status) && !std::holds_alternative<gm_status::Pairing>(status)
        && !std::holds_alternative<gm_status::Reconnecting>(status)
        && !std::holds_alternative<gm_status::EndingDuty>(status);
}

std::string_view gm_refusal_code_name(net::GmRefusalCode code)
{
    return enum_variant_name(code);
}

std::string_view gm_possession_end_name(net::GmPossessionEndReason reason)
{
    return enum_variant_name(reason);
}

std::string_view gm_support_action_label(net::GmSupportAction action)
{
    return action == net::GmSupportAction::Repair ? "Repair" : "Rescue";
}

std::string_view gm_action_outcome_label(net::GmActionOutcome outcome)
{
    auto const index = static_cast<size_t>(outcome);
    // A value beyond the table gives an empty label instead of reading past its end: 2 gives
    // "Refused", 5 gives an empty text.
    return index < outcome_labels.size() ? outcome_labels[index] : std::string_view {};
}

bool gm_has_capability(const net::GmPresenceProjection& presence, net::GmCapability capability)
{
    return std::find(presence.capabilities.begin(), presence.capabilities.end(), capability)
        != presence.capabilities.end();
}

GmDutyConsole::~GmDutyConsole()
{
    // A plain std::string frees its buffer without overwriting it, so text that was typed but not
    // submitted is wiped here.
    wipe_text(pairing_text);
}

GmDutyConsole make_gm_duty_console(GmDutyQueues queues, std::string server_address, bool insecure, GmWorldView view,
    GmClock::time_point now)
{
    GmDutyConsole console;
    console.duty = std::move(queues);
    console.server_address = std::move(server_address);
    console.insecure = insecure;
    console.view = std::move(view);
    // 100 ms is beyond the 55 ms repeat interval, so the first pan may go out at once, and its dt
    // then equals GM_CAMERA_DT_CAP.
    console.last_camera_send = now - std::chrono::milliseconds(100);
    console.last_npc_input_send = now - GM_REPEAT_INTERVAL;
    return console;
}

bool enqueue_gm_duty_command(GmDutyConsole& console, GmDutyCommand command)
{
    auto offered = console.duty.commands.try_send(std::move(command));
    if (offered) {
        console.notice.reset();
        return true;
    }
    // The command was moved into try_send, so the code to wipe is in the item handed back with the
    // error, not in the parameter.
    if (auto* pair = std::get_if<gm_command::Pair>(&offered.error().item))
        pair->code.clear();
    console.notice = std::string(GM_QUEUE_BUSY_NOTICE);
    return false;
}

void submit_gm_pairing_code(GmDutyConsole& console)
{
    // The typed text is parsed from a SecretString copy, which replace_secret_text cuts to 64
    // characters.
    SecretString copy;
    replace_secret_text(copy, console.pairing_text);
    std::optional<SecretString> code = parse_gm_pairing_code(copy.reveal());
    // Cleared before the result is looked at, so the valid and the invalid path both drop the
    // copy.
    copy.clear();
    if (!code) {
        console.notice = "Enter a complete valid pairing code";
        return;
    }
    // The field is wiped only once the command is queued; after an invalid code or a full queue
    // the text stays for another try. Setting Connecting here closes input at once, without
    // waiting for the worker's first report.
    if (enqueue_gm_duty_command(console, gm_command::Pair { std::move(*code) })) {
        wipe_text(console.pairing_text);
        console.pairing_masked = true;
        console.status = gm_status::Connecting {};
        console.was_on_duty = false;
    }
}

// "abcde-fghjk m" becomes "ABCDE-FGHJK-M". This only shapes the field: I, L, O and U pass here,
// and parse_gm_pairing_code turns them down on submission.
std::string format_pairing_code_input(std::string_view text)
{
    std::string out;
    size_t kept = 0;
    for (char c : text) {
        bool const letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool const digit = c >= '0' && c <= '9';
        if (!letter && !digit)
            continue;
        if (kept == 20)
            break;
        // The hyphen is written before the next kept character, not after the fifth, so "abcde"
        // gives "ABCDE" with no hyphen at the end.
        if (kept > 0 && kept % 5 == 0)
            out.push_back('-');
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        ++kept;
    }
    return out;
}

void clear_observed_zone(GmDutyConsole& console)
{
    clear_gm_observed_zone(console.world);
}

std::optional<std::string> apply_gm_server_message(GmDutyConsole& console, const net::GmServerMessage& message)
{
    // A refusal becomes a notice, its message followed by the code name in brackets, and leaves
    // the zone alone.
    if (auto const* refused = std::get_if<gs::Refused>(&message))
        return refused->message + " (" + std::string(gm_refusal_code_name(refused->code)) + ")";
    apply_gm_zone_message(console.world, message);
    return std::nullopt;
}

void revalidate_gm_selection(GmDutyConsole& console)
{
    // end() stands both for no selection and for a selection whose record is gone, so one test
    // covers the two.
    auto record = console.selection ? console.world.records.find(*console.selection) : console.world.records.end();
    if (console.world.observing && record != console.world.records.end()) {
        // Read again from the record each time, so selected_npc agrees with the record's present
        // content.
        console.selected_npc = gm_record_npc(record->second);
    } else {
        console.selection.reset();
        console.selected_npc.reset();
        console.action_draft.reset();
    }
    if (!console.world.observing) {
        console.pointer_ground_cm.reset();
        console.view.visuals.clear();
    }
}

void apply_gm_duty_event(GmDutyConsole& console, GmDutyEvent event, GmClock::time_point now)
{
    // Server messages return early because they set their own notice; falling through would clear
    // it at the reset below.
    if (auto* server = std::get_if<gm_event::Server>(&event)) {
        apply_server_event(console, server->message, now);
        return;
    }
    if (auto* session = std::get_if<gm_event::Session>(&event))
        apply_session(console, std::move(session->state), now);
    else if (std::holds_alternative<gm_event::HeartbeatAcknowledged>(event))
        console.presence_healthy_at = now;
    else {
        // was_on_duty is kept here, unlike when duty is ended, refused or revoked.
        console.status = gm_status::ConnectionLost {};
        console.presence_healthy_at.reset();
    }
    // Runs for session changes, heartbeat acknowledgements and a lost connection alike. Any status
    // other than OnDuty then drops the duty state, including the transitional ones such as
    // Reconnecting.
    console.notice.reset();
    if (!std::holds_alternative<gm_status::OnDuty>(console.status))
        leave_duty(console);
}

void drain_gm_duty_queues(GmDutyConsole& console, GmClock::time_point now)
{
    while (auto event = console.duty.events.try_receive())
        apply_gm_duty_event(console, std::move(*event), now);
    // The feed is read after the events, so session changes are in place before world messages are
    // applied. The returned notice is dropped: feed messages do not alter what the operator is
    // being told.
    while (auto message = console.duty.world_feed.try_receive()) {
        (void)apply_gm_server_message(console, *message);
        revalidate_gm_selection(console);
    }
}

std::optional<net::GmCameraPosition> gm_camera_step(net::GmCameraPosition camera, const GmArrowKeys& keys,
    double orbit_distance_m, double dt_seconds)
{
    // Opposite keys cancel out, so left and right held together count as no movement on that axis.
    int const dx = int(keys.right) - int(keys.left);
    int const dy = int(keys.up) - int(keys.down);
    if (dx == 0 && dy == 0)
        return std::nullopt;
    // Without the division a diagonal would be about 1.41 times as fast as a straight move.
    double const length = std::max(1.0, std::sqrt(double(dx * dx + dy * dy)));
    double const dt = std::isfinite(dt_seconds) ? std::clamp(dt_seconds, 0.0, GM_CAMERA_DT_CAP) : 0.0;
    // At a distance of 20 m and a dt of 0.055 s the step is 20 × 150 × 0.055 = 165 cm; on a
    // diagonal each axis moves 165 / 1.414, rounded to 117 cm.
    double const step = orbit_distance_m * 150.0 * dt;
    return net::GmCameraPosition { clamp_camera_cm(double(camera.x_cm) + dx / length * step),
        clamp_camera_cm(double(camera.y_cm) + dy / length * step) };
}

std::optional<net::GmCameraPosition> pan_gm_camera(GmDutyConsole& console, const GmArrowKeys& keys,
    double orbit_distance_m, GmClock::time_point now)
{
    if (now - console.last_camera_send < GM_REPEAT_INTERVAL)
        return std::nullopt;
    // After a long pause this is large; gm_camera_step caps it at 0.1 s, so the camera does not
    // jump.
    double const dt = std::chrono::duration<double>(now - console.last_camera_send).count();
    auto moved = gm_camera_step(console.world.camera_cm, keys, orbit_distance_m, dt);
    if (!moved)
        return std::nullopt;
    // The number is used up even if the queue is full, so the sequence can have gaps. In that case
    // the camera and last_camera_send stay unchanged, and the next call may try again at once.
    uint64_t const sequence = console.camera_sequence.next();
    if (!enqueue_gm_duty_command(console, gm_command::MoveCamera { sequence, *moved }))
        return std::nullopt;
    console.world.camera_cm = *moved;
    console.last_camera_send = now;
    return moved;
}

bool steer_gm_npc(GmDutyConsole& console, const net::GmControlKeys& keys, bool ui_wants_keyboard,
    GmClock::time_point now)
{
    auto const* on_duty = std::get_if<gm_status::OnDuty>(&console.status);
    if (!console.possessing || !on_duty || !gm_has_capability(on_duty->presence, net::GmCapability::NpcPossess)
        || now - console.last_npc_input_send < GM_REPEAT_INTERVAL)
        return false;
    // While the pointer has no ground position, the camera position is used as the target.
    net::GmNpcControl const input
        = net::gm_npc_control(keys, ui_wants_keyboard, console.pointer_ground_cm.value_or(console.world.camera_cm));
    uint64_t const sequence = console.npc_input_sequence.next();
    // Set before the send and whatever its outcome, so a dropped input is not repeated; the next
    // one is built from fresh keys after 55 ms. try_send is called directly because
    // enqueue_gm_duty_command would set or clear the notice with each input.
    console.last_npc_input_send = now;
    (void)console.duty.commands.try_send(gm_command::NpcInput { sequence, input }); // dropped silently when full
    return true;
}

namespace {

void leave_current_view(GmDutyConsole& console)
{
    // Queued before the caller's Observe or DetachObserver, so the worker receives the release
    // first. `possessing` stays set until the end of possession is reported or duty is left.
    if (console.possessing)
        enqueue_gm_duty_command(console, gm_command::ReleaseNpc {});
    console.selection.reset();
    console.selected_npc.reset();
    console.pointer_ground_cm.reset();
    console.action_draft.reset();
}

} // namespace

void observe_gm_system(GmDutyConsole& console)
{
    leave_current_view(console);
    enqueue_gm_duty_command(console, gm_command::Observe { net::ZoneId { console.system_slot }, console.world.camera_cm });
}

void detach_gm_observer(GmDutyConsole& console)
{
    leave_current_view(console);
    enqueue_gm_duty_command(console, gm_command::DetachObserver {});
}

void possess_selected_npc(GmDutyConsole& console)
{
    // The request counts as open only if the command was queued. It is closed by the start or end
    // of a possession, a refusal, or leaving duty.
    if (console.selected_npc)
        console.possession_requested = enqueue_gm_duty_command(console, gm_command::PossessNpc { *console.selected_npc });
}

void release_gm_npc(GmDutyConsole& console)
{
    enqueue_gm_duty_command(console, gm_command::ReleaseNpc {});
}

void select_gm_entity(GmDutyConsole& console, std::optional<uint32_t> net_id)
{
    // Selecting nothing counts as a change even if nothing was selected. Going from 7 to 7 keeps
    // the draft; 7 to 9, 7 to none and none to none drop it.
    bool const changed = net_id != console.selection || !net_id;
    console.selection = net_id;
    console.selected_npc.reset();
    // An id without a record is still stored as the selection, with selected_npc left empty.
    if (net_id)
        if (auto record = console.world.records.find(*net_id); record != console.world.records.end())
            console.selected_npc = gm_record_npc(record->second);
    if (changed)
        console.action_draft.reset();
}

bool gm_reason_valid(std::string_view reason)
{
    // Empty text needs its own test, because trimming it gives the same text back. The limit
    // counts bytes, so characters outside ASCII use up more than one each.
    return !reason.empty() && trim_unicode_whitespace(reason) == reason && reason.size() <= GM_REASON_MAX_BYTES;
}

bool confirm_gm_pilot_action(GmDutyConsole& console)
{
    if (!console.action_draft || !gm_reason_valid(console.action_draft->reason))
        return false;
    // The draft is moved out for the attempt and moved back if the queue is full, so the
    // operator's reason is not lost.
    GmPilotActionDraft draft = std::move(*console.action_draft);
    console.action_draft.reset();
    // Each attempt takes a new number, so a retry after a full queue gets a different request id.
    uint64_t const sequence = console.action_sequence.next();
    auto const* on_duty = std::get_if<gm_status::OnDuty>(&console.status);
    uint64_t const session = on_duty ? on_duty->presence.session_id.value : 0;
    std::string const request_id = net::gm_pilot_action_request_id(session, draft.pilot, draft.action, sequence);
    // The fields are copied into the command, not moved, because the draft must still be whole if
    // it has to be restored.
    if (!enqueue_gm_duty_command(console, gm_command::PilotAction { request_id, draft.pilot, draft.action, draft.reason })) {
        console.action_draft = std::move(draft);
        return false;
    }
    // Recorded only after queuing, with the same id, pilot and action that apply_server_event
    // compares with the result.
    console.pending_action = GmPendingAction { request_id, draft.pilot, draft.action };
    console.last_action_result.reset();
    return true;
}

} // namespace tervanix::client
