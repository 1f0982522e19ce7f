/*
 * Builds the concourse that scripted window runs walk through, and reads contract state and window
 * rectangles out of the running client. The readers give null or nothing while what they look for
 * is absent, so a script can poll them from its waits. use_the_agent adds an action and then a
 * wait to the run, and its action needs a character already on foot.
 */
#include "tests/client/contract_window_steps.h"

#include "client/ground/character_prediction.h"
#include "client/ground/world_entry.h"
#include "tests/client/concourse_fixture.h"
#include "tests/client/play_window_harness.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace tervanix::client::test {

std::optional<tervanix::test::StationInteriorSettings> agent_concourse()
{
    return concourse_interior("Concourse",
        { concourse_point(concourse_dock_control, "DockControl_0", { -2, 3.5, 0.8 }, net::CharacterService::DockControl,
              1.5f),
            concourse_point(concourse_contracts_agent, "Console_0", { 3, 12, 0.8 }, net::CharacterService::Contracts) });
}

client::contracts::ContractUiState* contracts(PlayRun& run)
{
    return run.play() ? &run.play()->play_ui.contracts : nullptr;
}

std::optional<UiRect> window_rect(PlayRun& run, const char* name)
{
    if (!run.ui)
        return std::nullopt;
    ImGui::SetCurrentContext(run.ui);
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    // ImGui keeps windows it no longer draws, and NewFrame moves Active into WasActive, so both
    // flags are needed to find a drawn window before its Begin.
    if (!window || !(window->Active || window->WasActive))
        return std::nullopt;
    return UiRect { window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y };
}

const net::ActiveQuestView* only_contract(PlayRun& run)
{
    auto* state = contracts(run);
    // Several active contracts give null just as none does.
    if (!state || !state->log || state->log->active.size() != 1)
        return nullptr;
    return &state->log->active[0];
}

void use_the_agent(PlayRun& run)
{
    net::InteractableId const agent { concourse_contracts_agent };
    run.act("use the Contracts Agent", [&run, agent] {
        net::WorldVisit const visit = walking_character(run)->visit;
        run.play()->character_play.pending_request = PendingInteractionRequest { visit, agent };
        run.play()->character_play.services.send(net::character_client_reliable::Interact { visit, agent });
    });
    run.until("the agent's board for this visit", [&run] {
        auto* state = contracts(run);
        // A board kept from an earlier visit must not end the wait.
        return state && state->board && state->agent_visit == walking_character(run)->visit
            && window_rect(run, agent_window);
    });
}

} // namespace tervanix::client::test
